// The connection probe: reopens the port with the boot loader's link settings, sends the loader
// query and chooses the page from the loader's reply.
#pragma once

#include <cstdint>
#include <span>

#include "loader/loader_link.h"
#include "loader/page_outcome.h"

// The page for a reply to the loader query: `send_result` and the reply as send_raw_packet gave
// them. A 4-byte reply is stored in `identity`.
PageOutcome JudgeProbeReply(int send_result, const std::uint8_t* reply, unsigned reply_length,
                            const PackageHeader& header, std::int32_t converter_mode,
                            LoaderIdentityWords& identity);

// The whole probe on the context's link: close, the loader's settings (keep mask not honoured),
// open (a failure gives the no-loading page with text 186, enabled), clear the identity, send the
// query, judge the reply. An empty `loader_query` (resource 174 missing) leaves the page as it is
// (WizardPage::Stay). The port stays open with the loader's settings and its link mode stays 1.
PageOutcome ProbeLoader(LoaderContext& context, std::span<const std::uint8_t> loader_query);
