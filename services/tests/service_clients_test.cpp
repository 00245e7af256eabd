// The configuration and update clients against the stand-in service, bound through the
// endpoint of this program's own suite.cfg.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "config/config_storage.h"
#include "config/folders.h"
#include "config/suite_impl.h"
#include "tests/support/exception_message.h"
#include "service/bad_usage.h"
#include "service/config.h"
#include "service/rpc_call.h"
#include "service/rpc_error.h"
#include "service/update.h"
#include "service/tests/support/service_host.h"

namespace {

using standins::service::tests::private_names;
using standins::service::tests::service_host;

// Each test gets a fresh fixture: names first, then a host started under them, then SetUp, which
// writes the endpoint to suite.cfg. The clients are built in the test bodies, after that write, so
// they find the host of their own test.
class service_clients : public ::testing::Test {
protected:
    // Runs once, ahead of the first SetUp. A null name gives the handle of the running executable.
    static void SetUpTestSuite() { config::init_module(GetModuleHandleW(nullptr)); }

    void SetUp() override { install_endpoint(names_.rpc_endpoint); }

    // Saves a whole new record, so the fields not set here go back to their defaults. A test may
    // call it again to replace what SetUp wrote, provided it does so before it builds a client.
    static void install_endpoint(const std::wstring& endpoint)
    {
        config::suite_impl suite;
        suite.m_product_id = L"CNPRO";
        suite.m_service_end_point = endpoint;
        config::save_file(config::suite_cfg_path(), suite);
    }

    // Must stay declared before service_: members are initialised in declaration order, and the
    // host takes these names.
    const standins::service::tests::service_names names_ = private_names();
    service_host service_{names_};
};

TEST_F(service_clients, send_the_product_id_and_their_arguments_and_return_the_services_result)
{
    // The constructor already calls rpcIsConfigServiceReady; the trace shows it before any method
    // is used.
    service::config configuration(L"CNPRO");
    EXPECT_TRUE(service_.has_trace_line("rpcIsConfigServiceReady"));
    EXPECT_EQ(1, configuration.setLanguageImpl(L"DE"));

    // 7 differs from the 1 that the other calls return, so it can only reach the caller from the
    // service's answer.
    ASSERT_EQ(0u, service_.control({L"result", L"set_update_mode", L"7"}));
    service::update update(L"CNPRO");
    EXPECT_EQ(7, update.set_update_mode(L"Installer", 2));
    EXPECT_EQ(1, update.start());
    EXPECT_EQ(1, update.stop());

    EXPECT_TRUE(service_.has_trace_line("setLanguageImpl CNPRO DE"))
        << ::testing::PrintToString(service_.trace_lines());
    EXPECT_TRUE(service_.has_trace_line("set_update_mode CNPRO Installer 2"));
    EXPECT_TRUE(service_.has_trace_line("start CNPRO"));
    EXPECT_TRUE(service_.has_trace_line("stop CNPRO"));
}

TEST_F(service_clients, throw_bad_usage_with_the_operation_when_the_service_answers_0)
{
    struct refused_call {
        const wchar_t* procedure;
        std::function<void()> call;
        const char* message;
    };
    // The readiness row has to stay last. Its 0 is not taken back, and from then on building a
    // config client throws, so a setLanguageImpl row after it would fail in the constructor
    // instead.
    const refused_call cases[] = {
        {L"setLanguageImpl", [] { service::config(L"CNPRO").setLanguageImpl(L"DE"); },
         "service::config::setLanguageImpl: function call failed, invalid usage"},
        {L"start", [] { service::update(L"CNPRO").start(); },
         "service::update::start: function call failed, invalid usage"},
        {L"stop", [] { service::update(L"CNPRO").stop(); },
         "service::update::stop: function call failed, invalid usage"},
        {L"set_update_mode", [] { service::update(L"CNPRO").set_update_mode(L"Installer", 0); },
         "service::update::set_update_mode: function call failed, invalid usage"},
        {L"rpcIsConfigServiceReady", [] { service::config configuration(L"CNPRO"); },
         "service::config::rpcIsConfigServiceReady: function call failed, invalid usage"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(0u, service_.control({L"result", c.procedure, L"0"}));
        // The call runs twice, here for the text and below for the type, so the scripted 0 has to
        // outlast one call.
        EXPECT_EQ(c.message, test_support::message_of(c.call));
        EXPECT_THROW(c.call(), service::bad_usage);
    }
}

TEST_F(service_clients, throw_rpc_error_while_the_service_is_unreachable_and_work_again_once_it_is_back)
{
    service_.stop();
    // Several failures in a row: each call is guarded on its own.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ("service::config::rpcIsConfigServiceReady: RPC failed, service is unreachable",
                  test_support::message_of([] { service::config configuration(L"CNPRO"); }));
        // Building an update client needs no running service; only its calls throw. A config
        // client fails in its constructor.
        service::update update(L"CNPRO");
        EXPECT_THROW(update.start(), service::rpc_error);
        EXPECT_EQ("service::update::set_update_mode: RPC failed, service is unreachable",
                  test_support::message_of([&update] { update.set_update_mode(L"Installer", 2); }));
    }

    // suite.cfg is not written again, so the host must come back under the same endpoint.
    service_.start();
    EXPECT_EQ(1, service::update(L"CNPRO").start());
}

TEST_F(service_clients, a_call_the_service_does_not_answer_fails_at_the_time_out_and_the_next_calls_work)
{
    struct hung_call {
        const wchar_t* procedure;
        std::function<void()> call;
        const char* message;
    };
    // A time-out gives the same text as a stopped service. In the first row only setLanguageImpl
    // is delayed, so the readiness call in the constructor still succeeds.
    const hung_call cases[] = {
        {L"setLanguageImpl", [] { service::config(L"CNPRO").setLanguageImpl(L"DE"); },
         "service::config::setLanguageImpl: RPC failed, service is unreachable"},
        {L"rpcIsConfigServiceReady", [] { service::config configuration(L"CNPRO"); },
         "service::config::rpcIsConfigServiceReady: RPC failed, service is unreachable"},
        {L"start", [] { service::update(L"CNPRO").start(); },
         "service::update::start: RPC failed, service is unreachable"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(0u, service_.control({L"delay", c.procedure, L"60000"}));
        const ULONGLONG start = GetTickCount64();
        EXPECT_EQ(c.message, test_support::message_of(c.call));
        const ULONGLONG took = GetTickCount64() - start;
        // The tick count moves in steps of some 10 to 16 ms, so a full wait can measure a little
        // short; 50 ms covers that. The upper bound leaves 5 seconds for a busy machine.
        EXPECT_GE(took, service::call_timeout_ms - 50) << c.message;
        EXPECT_LT(took, service::call_timeout_ms + 5000) << c.message;
        // Lifts the delay before the next row, so that one procedure at a time is held up.
        ASSERT_EQ(0u, service_.control({L"delay", c.procedure, L"0"}));
        // The hung call holds nothing the next one needs.
        EXPECT_EQ(1, service::update(L"CNPRO").stop()) << c.message;
    }
}

TEST_F(service_clients, throw_rpc_error_for_an_empty_endpoint)
{
    // The host keeps running, so the failure comes from the configured endpoint. Nothing is
    // restored: the next SetUp writes its own.
    install_endpoint(L"");
    EXPECT_EQ("service::config::rpcIsConfigServiceReady: RPC failed, service is unreachable",
              test_support::message_of([] { service::config configuration(L"CNPRO"); }));
}

} // namespace
