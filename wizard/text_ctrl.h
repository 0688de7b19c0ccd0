// The pages' read-only rich text: RTF from the resources or from memory, and its placeholders.
#pragma once

#include "ui/rich_edit.h"

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

namespace Wizard {

// A rich edit control that accepts embedded objects: its OLE callback keeps them in a temporary
// compound file, and a click on the first embedded object is swallowed so the object cannot be
// activated or dragged.
class COleRichEditCtrl : public ui::RichEdit {
  public:
    COleRichEditCtrl() = default;
    ~COleRichEditCtrl() override;

    class IExRichEditOleCallback : public IRichEditOleCallback {
      public:
        IExRichEditOleCallback() = default;
        IExRichEditOleCallback(const IExRichEditOleCallback&) = delete;
        IExRichEditOleCallback& operator=(const IExRichEditOleCallback&) = delete;

        // Creates the root storage; false if the compound file cannot be created.
        bool CreateRootStorage();

        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
        ULONG STDMETHODCALLTYPE AddRef() override;
        ULONG STDMETHODCALLTYPE Release() override;
        HRESULT STDMETHODCALLTYPE GetNewStorage(LPSTORAGE* storage) override;
        HRESULT STDMETHODCALLTYPE GetInPlaceContext(LPOLEINPLACEFRAME* frame, LPOLEINPLACEUIWINDOW* document,
                                                    LPOLEINPLACEFRAMEINFO frameInfo) override;
        HRESULT STDMETHODCALLTYPE ShowContainerUI(BOOL show) override;
        HRESULT STDMETHODCALLTYPE QueryInsertObject(LPCLSID clsid, LPSTORAGE storage, LONG position) override;
        HRESULT STDMETHODCALLTYPE DeleteObject(LPOLEOBJECT object) override;
        HRESULT STDMETHODCALLTYPE QueryAcceptData(LPDATAOBJECT data, CLIPFORMAT* format, DWORD reco,
                                                  BOOL really, HGLOBAL metafile) override;
        HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL enterMode) override;
        HRESULT STDMETHODCALLTYPE GetClipboardData(CHARRANGE* range, DWORD reco, LPDATAOBJECT* data) override;
        HRESULT STDMETHODCALLTYPE GetDragDropEffect(BOOL drag, DWORD keyState, LPDWORD effect) override;
        HRESULT STDMETHODCALLTYPE GetContextMenu(WORD selectionType, LPOLEOBJECT object, CHARRANGE* range,
                                                 HMENU* menu) override;
        virtual ~IExRichEditOleCallback();

        int TextStorageCount = 0;

      private:
        IStorage* m_rootStorage = nullptr;
        ULONG m_references = 0;
    };

  protected:
    void PreSubclassWindow() override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

    IExRichEditOleCallback* m_pIRichEditOleCallback = nullptr;
    bool m_bCallbackSet = false;

  private:
    bool ClickHitsEmbeddedObject(POINT click) const;
};

// The text control of a wizard page. It loads a text when it receives UM_LOADTEXT and then calls
// the callback it was created with (its page's OnTextLoaded).
class CTextCtrl : public COleRichEditCtrl {
  public:
    explicit CTextCtrl(std::function<void()> onTextLoaded = {}) : m_onTextLoaded(std::move(onTextLoaded)) {}
    // The RT_RTF text last loaded from the resources; 0 before any, or after a text from memory.
    unsigned LoadedTextId() const { return m_loadedId; }

    // The characters ReplaceToken has put in since the text was loaded: a token found inside them
    // is part of a value (an identifier that happens to read "<dev1>"), not a placeholder.
    std::vector<CHARRANGE> m_filled;

  protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

  private:
    std::function<void()> m_onTextLoaded;
    unsigned m_loadedId = 0;
};

// Replaces the control's contents with RT_RTF resource `id`; returns the characters read. A
// resource that does not exist leaves the control empty.
long LoadRtfResource(CTextCtrl& control, UINT id);
// Replaces the control's contents with `size` bytes of RTF at `data`; returns the characters read.
long LoadRtfMemory(CTextCtrl& control, const void* data, std::size_t size);
// Adds RT_RTF resource `id` at the end of the text and makes what it added (its paragraph breaks
// left out) a link: a click on it sends EN_LINK to the page. Returns the link's characters, or
// {-1, -1} when the resource does not exist. The control's automatic URL detection must be off,
// or it would take the mark away again.
CHARRANGE AppendRtfLink(CTextCtrl& control, UINT id);
// Adds a paragraph of plain text (UTF-8) at the end of the text, in the texts' own font, after an
// empty line.
void AppendTextParagraph(CTextCtrl& control, std::string_view text);
// Replaces the first occurrence of token (case matched) with text, in the token's character format
// and without an undo record; a token inside a value put in by an earlier replacement does not
// count. False if the token is not in the text.
bool ReplaceToken(CTextCtrl& control, std::string_view token, std::string_view text);
// Enables or disables the control and posts it the load of RT_RTF resource `id`.
void PostTextResource(CTextCtrl& control, bool enable, UINT id);

} // namespace Wizard
