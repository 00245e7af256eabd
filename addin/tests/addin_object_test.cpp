// The add-in object as COM creates it: alone or aggregated, its interfaces, its hold on the
// module, and what it logs over its life.
#include "OutlookAddIn.h"

#include <gtest/gtest.h>

#include "KSOutlook.h"
#include "tests/support/captured_log.h"
#include "com/CKSOutlookModule.h"
#include "com/class_factory.h"
#include "config/folders.h"

namespace {

// An aggregating object that only counts and answers IUnknown.
class outer_object : public IUnknown {
public:
    // Grants nothing but its own IUnknown, so a query that reaches it can be told by the count in
    // `queries`.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        ++queries;
        *object = IsEqualIID(iid, IID_IUnknown) ? this : nullptr;
        if (!*object) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    // Does not delete at zero, because the test keeps this object on its stack.
    ULONG STDMETHODCALLTYPE Release() override { return --references; }

    // Starts at 1 for the test's own hold, so 2 means one interface reference was passed on.
    ULONG references = 1;
    int queries = 0;
};

class addin_object : public ::testing::Test {
protected:
    static void SetUpTestSuite() { config::init_module(GetModuleHandleW(nullptr)); }
    com::class_factory<OutlookAddIn> factory{the_module()};
};

} // namespace

TEST_F(addin_object, alone_answers_its_interfaces_and_holds_the_module_while_it_lives)
{
    test_support::captured_log log;
    IUnknown* object = nullptr;
    ASSERT_EQ(S_OK, factory.CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)));
    // One lock for one live object; the factory in the fixture adds none.
    EXPECT_EQ(1, the_module().lock_count());
    void* connect = nullptr;
    void* dispatch = nullptr;
    void* extensibility = nullptr;
    ASSERT_EQ(S_OK, object->QueryInterface(IID_IConnect, &connect));
    ASSERT_EQ(S_OK, object->QueryInterface(IID_IDispatch, &dispatch));
    ASSERT_EQ(S_OK, object->QueryInterface(IID__IDTExtensibility2, &extensibility));
    EXPECT_EQ(dispatch, extensibility); // IDispatch is the extensibility part's
    EXPECT_NE(connect, extensibility);
    // Disconnecting without a connection is fine.
    EXPECT_EQ(S_OK, static_cast<_IDTExtensibility2*>(extensibility)->OnDisconnection(0, nullptr));
    // Three queries gave three references; once they are returned only the one from CreateInstance
    // is left, so the next Release must reach 0.
    for (void* held : {connect, dispatch, extensibility}) static_cast<IUnknown*>(held)->Release();
    EXPECT_EQ(0u, object->Release());
    EXPECT_EQ(0, the_module().lock_count());
    EXPECT_EQ((std::vector<std::string>{"--------------------------4.5.154.1----------------------------",
                                        "library loaded", "disconnected", "library detached"}),
              log.lines());
}

TEST_F(addin_object, aggregated_delegates_its_references_to_the_outer_object)
{
    outer_object outer;
    void* wrong = nullptr;
    // COM lets an aggregated object be created only through IUnknown, so asking for IConnect with
    // an outer object is refused and the pointer left null.
    EXPECT_EQ(CLASS_E_NOAGGREGATION, factory.CreateInstance(&outer, IID_IConnect, &wrong));
    EXPECT_EQ(nullptr, wrong);

    // The inner object's own IUnknown, which the outer side keeps: it counts for itself and does
    // not delegate.
    IUnknown* inner = nullptr;
    ASSERT_EQ(S_OK, factory.CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)));
    _IDTExtensibility2* extensibility = nullptr;
    ASSERT_EQ(S_OK, inner->QueryInterface(IID__IDTExtensibility2, reinterpret_cast<void**>(&extensibility)));
    EXPECT_EQ(2u, outer.references); // the interface's reference is the outer object's
    IUnknown* identity = nullptr;
    ASSERT_EQ(S_OK, extensibility->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)));
    EXPECT_EQ(static_cast<IUnknown*>(&outer), identity);
    // Just the query through the interface went outside; the one through `inner` was answered by
    // the inner object.
    EXPECT_EQ(1, outer.queries);
    identity->Release();
    extensibility->Release();
    EXPECT_EQ(1u, outer.references);
    EXPECT_EQ(1, the_module().lock_count());
    // The interface's references were counted by the outer object, so a single Release ends the
    // inner one and frees the module.
    EXPECT_EQ(0u, inner->Release());
    EXPECT_EQ(0, the_module().lock_count());
}
