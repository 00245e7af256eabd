/*
 * Creates the add-in object, counts its references and ties the mail handler's life to Outlook's
 * connection. create() builds the object and runs final_construct(), which sets up the logs before
 * Outlook can call anything. OnConnection() then builds the handler and OnDisconnection() drops
 * it; the destructor drops it too if it is still there. The public IUnknown methods go to the
 * controlling object, while inner_ holds the real count and deletes the object.
 */
#include "OutlookAddIn.h"

#include "OutlookEventsHandler.h"
#include "com/CKSOutlookModule.h"
#include "com/outlook_api.h"
#include "config/folders.h"
#include "localization.h"
#include "replay/file_log.h"
#include "replay/log.h"
#include "replay/log/proxy.h"

namespace {

// The process's product log: the add-in's log file, fed by the front end.
std::unique_ptr<replay::log_dispatcher>& product_log()
{
    static std::unique_ptr<replay::log_dispatcher> log;
    return log;
}

void destroy_product_log()
{
    // Does nothing when there is no log, so both final_construct() and the destructor can call it
    // without checking.
    auto& log = product_log();
    if (!log) return;
    replay::destroy_file_log(*log);
    log.reset();
}

} // namespace

HRESULT OutlookAddIn::create(IUnknown* outer, REFIID iid, void** object)
{
    if (!object) return E_POINTER;
    *object = nullptr;
    std::unique_ptr<OutlookAddIn> created;
    try {
        created.reset(new OutlookAddIn(outer));
        created->final_construct();
    } catch (...) {
        return E_FAIL;
    }
    // From here the count owns the object: the last release deletes it.
    OutlookAddIn* added = created.release();
    // This temporary reference keeps the object alive during the query. On success the count goes
    // 1, 2, 1 and the caller holds the last one; if the interface is refused it goes 1, 0 and the
    // Release() below deletes the object.
    added->inner_.AddRef();
    HRESULT hr = added->inner_.QueryInterface(iid, object);
    added->inner_.Release();
    return hr;
}

OutlookAddIn::OutlookAddIn(IUnknown* outer)
    : com::dispatch_impl<IConnect>(IID_IConnect, LIBID_KSOutlookLib, 1, 0),
      com::dispatch_impl<_IDTExtensibility2>(IID__IDTExtensibility2, outlook_api::LIBID_AddInDesignerObjects,
                                             1, 0),
      inner_(*this), controlling_(outer ? outer : &inner_)
{
    // Balanced by unlock() in the destructor, which also runs when final_construct() throws in
    // create().
    the_module().lock();
}

void OutlookAddIn::final_construct()
{
    // The process has one product log, so a log left in place is closed before the new one is set
    // up. The new log is stored only once its setup has succeeded.
    destroy_product_log();
    auto log = std::make_unique<replay::log_dispatcher>();
    replay::setup_file_log(*log, L"Outlook", config::user_data_folder());
    product_log() = std::move(log);
    log_.add_listener(std::make_unique<replay::log::proxy>(replay::get_global_log(), ""));
    replay::log_write(log_, 0, "--------------------------4.5.154.1----------------------------");
    replay::log_write(log_, 0, "library loaded");
}

OutlookAddIn::~OutlookAddIn()
{
    // The handler logs into the product log, so it goes first.
    try {
        handler_.reset();
    } catch (...) {
    }
    replay::log_write(log_, 0, "library detached");
    log_.clear();
    destroy_product_log();
    the_module().unlock();
}

HRESULT OutlookAddIn::QueryInterface(REFIID iid, void** object)
{
    // With an outer object all interfaces must answer with its identity, as COM aggregation
    // requires; without one this call ends in inner_.
    return controlling_->QueryInterface(iid, object);
}

ULONG OutlookAddIn::AddRef()
{
    return controlling_->AddRef();
}

ULONG OutlookAddIn::Release()
{
    return controlling_->Release();
}

HRESULT OutlookAddIn::inner_unknown::QueryInterface(REFIID iid, void** object)
{
    if (!object) return E_POINTER;
    IUnknown* found = nullptr;
    if (IsEqualIID(iid, IID_IUnknown))
        found = this;
    else if (IsEqualIID(iid, IID_IConnect))
        found = static_cast<IConnect*>(&owner_);
    else if (IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, IID__IDTExtensibility2))
        found = static_cast<_IDTExtensibility2*>(&owner_);
    *object = found;
    if (!found) return E_NOINTERFACE;
    // Called through the interface found: for IUnknown this counts on inner_, for the others on
    // the controlling object.
    found->AddRef();
    return S_OK;
}

ULONG OutlookAddIn::inner_unknown::AddRef()
{
    return ++owner_.references_;
}

ULONG OutlookAddIn::inner_unknown::Release()
{
    // Kept in a local because references_ is gone once the owner is deleted.
    const ULONG left = --owner_.references_;
    if (left == 0) delete &owner_;
    return left;
}

HRESULT OutlookAddIn::OnConnection(IDispatch* application, int, IDispatch*, SAFEARRAY**)
{
    try {
        // Built completely before it replaces handler_, so if the constructor throws, an earlier
        // handler stays in place.
        auto fresh = std::make_unique<OutlookEventsHandler>(application, this);
        handler_ = std::move(fresh);
        get_localization();
        replay::log_write(log_, 0, "connected");
    } catch (...) {
        replay::log_exception("connecting failed", &log_);
    }
    return S_OK;
}

HRESULT OutlookAddIn::OnDisconnection(int, SAFEARRAY**)
{
    try {
        handler_.reset();
        release_localization();
        replay::log_write(log_, 0, "disconnected");
    } catch (...) {
        replay::log_exception("disconnecting failed", &log_);
    }
    return S_OK;
}

HRESULT OutlookAddIn::OnAddInsUpdate(SAFEARRAY**)
{
    return S_OK;
}

HRESULT OutlookAddIn::OnStartupComplete(SAFEARRAY**)
{
    return S_OK;
}

HRESULT OutlookAddIn::OnBeginShutdown(SAFEARRAY**)
{
    return S_OK;
}
