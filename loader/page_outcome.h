// What a decision of the core leads to in the wizard: the page to make active and the RT_RTF text
// to post to it. The core decides; the window side applies the outcome.
#pragma once

enum class WizardPage {
    Stay,          // the wizard stays on the calling page
    Next,          // the next page in sheet order (the calling Next handler returns 0)
    BeginDown,     // versions and expected time before the upload
    NoLoading,     // loading is impossible
    NoCarrier,     // the instrument does not answer the TULM protocol
    NoCarrierLoad, // the boot loader does not answer
    EndLoading,    // the firmware has been loaded
    CancelLoading, // the user interrupted the load
};

struct PageOutcome {
    WizardPage page = WizardPage::Stay;
    int text_id = 0;           // RT_RTF text posted to the page; 0: none
    bool text_enabled = false; // whether the page's text control is enabled for it

    bool operator==(const PageOutcome&) const = default;
};
