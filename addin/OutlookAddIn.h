#pragma once
// The add-in object Outlook creates ("KSOutlook.OutlookAddIn") and drives through
// _IDTExtensibility2. It sets up the add-in's log when it is created and builds the
// OutlookEventsHandler, which watches and scans mail, on every connection. Apartment
// threaded: Outlook calls it on its main thread only, so its count is not interlocked.
// It can be aggregated.
#include <objbase.h>

#include <memory>

#include "KSOutlook.h"
#include "com/dispatch_impl.h"
#include "replay/log_dispatcher.h"

class OutlookEventsHandler;

class OutlookAddIn final : public com::dispatch_impl<IConnect>,
                           public com::dispatch_impl<_IDTExtensibility2> {
public:
    // The class object's CreateInstance: a new object answering `iid`, aggregated when
    // `outer` is given (then `iid` is IUnknown).
    static HRESULT create(IUnknown* outer, REFIID iid, void** object);

    // IUnknown of every interface but the inner one: the controlling object's.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // _IDTExtensibility2; each answers S_OK whatever happens inside.
    HRESULT STDMETHODCALLTYPE OnConnection(IDispatch* application, int connect_mode,
                                           IDispatch* addin_instance, SAFEARRAY** custom) override;
    HRESULT STDMETHODCALLTYPE OnDisconnection(int remove_mode, SAFEARRAY** custom) override;
    HRESULT STDMETHODCALLTYPE OnAddInsUpdate(SAFEARRAY** custom) override;
    HRESULT STDMETHODCALLTYPE OnStartupComplete(SAFEARRAY** custom) override;
    HRESULT STDMETHODCALLTYPE OnBeginShutdown(SAFEARRAY** custom) override;

private:
    friend struct std::default_delete<OutlookAddIn>;

    // The object's own IUnknown: the one an aggregating object holds.
    class inner_unknown : public IUnknown {
    public:
        explicit inner_unknown(OutlookAddIn& owner) : owner_(owner) {}
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
        ULONG STDMETHODCALLTYPE AddRef() override;
        ULONG STDMETHODCALLTYPE Release() override;

    private:
        OutlookAddIn& owner_;
    };

    explicit OutlookAddIn(IUnknown* outer);
    ~OutlookAddIn();
    // Sets up the product log and the object's own log; throws when the log cannot be made.
    void final_construct();

    inner_unknown inner_;
    IUnknown* controlling_; // the aggregating object, else inner_
    ULONG references_ = 0;
    std::unique_ptr<OutlookEventsHandler> handler_;
    replay::log_dispatcher log_;
};
