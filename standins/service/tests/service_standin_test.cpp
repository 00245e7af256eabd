// The stand-in service's notice pipe and control, through a plain pipe client: what the
// product's tests rely on when they script notices and restarts.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/common/message_pipe.h"
#include "service/tests/support/service_host.h"

namespace {

using standins::engine::message_pipe;
using standins::service::tests::private_names;
using standins::service::tests::service_host;

// Connects and sends the first message, from which the service learns the client's product. Null
// when either step fails, so callers assert on the result before using it.
std::unique_ptr<message_pipe> connect(const std::wstring& pipe, const std::string& first_message)
{
    DWORD error = 0;
    auto client = message_pipe::open(pipe, 0, &error);
    if (!client) return nullptr;
    if (client->write(std::vector<uint8_t>(first_message.begin(), first_message.end())) !=
        message_pipe::status::ok)
        return nullptr;
    return client;
}

// A failed read comes back as a marker text, so the caller's comparison fails and shows it.
std::string read_text(message_pipe& client)
{
    std::vector<uint8_t> message;
    if (client.read(message, nullptr, 10000) != message_pipe::status::ok) return "<no message>";
    return std::string(message.begin(), message.end());
}

// The second client connects while the first is still held, which needs a free pipe instance after
// the first connection.
TEST(service_standin, keeps_a_free_notice_instance_traces_first_messages_and_sends_to_one_products_clients)
{
    const auto names = private_names();
    service_host service(names);
    auto anti_virus = connect(names.notice_pipe, "CNPRO");
    auto anti_spyware = connect(names.notice_pipe, "KSPRO");
    ASSERT_TRUE(anti_virus && anti_spyware);
    // The service handles first messages in its own time, so the trace is checked once both
    // clients are counted.
    ASSERT_TRUE(service.wait_for_clients(L"*", 2));
    EXPECT_TRUE(service.has_trace_line("notice client 1 first message (5 bytes): CNPRO"));
    EXPECT_TRUE(service.has_trace_line("notice client 2 first message (5 bytes): KSPRO"));

    std::wstring reached;
    EXPECT_EQ(0u, service.control({L"notice", L"KSPRO", L"<Idle/>"}, &reached));
    // One client reached, although two are connected: the product picks the receiver.
    EXPECT_EQ(L"1", reached);
    EXPECT_EQ("<Idle/>", read_text(*anti_spyware));
    EXPECT_EQ(0u, service.control({L"raw", L"CNPRO", L"6000"}));
    // The raw command's number is the length of the message: 6000 arrives as 6000 times the letter
    // x, in one read.
    EXPECT_EQ(std::string(6000, 'x'), read_text(*anti_virus));
    // No client of that product: refused, so a test notices a notice that went nowhere.
    EXPECT_EQ(1u, service.control({L"notice", L"OTHER", L"<Idle/>"}));
}

TEST(service_standin, closing_the_notice_pipes_breaks_every_client_and_listens_again)
{
    const auto names = private_names();
    service_host service(names);
    auto client = connect(names.notice_pipe, "CNPRO");
    ASSERT_TRUE(client);
    ASSERT_TRUE(service.wait_for_clients(L"CNPRO", 1));

    ASSERT_EQ(0u, service.control({L"close-notices", L"200"}));
    std::vector<uint8_t> message;
    // The old client must see its pipe closed, not just a read without a message.
    EXPECT_EQ(message_pipe::status::closed, client->read(message, nullptr, 10000));
    auto again = connect(names.notice_pipe, "CNPRO");
    ASSERT_TRUE(again);
    // A count of exactly 1 also shows that the broken client is no longer counted.
    EXPECT_TRUE(service.wait_for_clients(L"CNPRO", 1));
}

// The codes tell the cases apart: 0 for done, 1 for a known command that was refused, 2 for an
// unknown command.
TEST(service_standin, control_refuses_unknown_procedures_and_commands)
{
    service_host service(private_names());
    EXPECT_EQ(0u, service.control({L"result", L"start", L"0"}));
    EXPECT_EQ(1u, service.control({L"result", L"no_such_procedure", L"0"}));
    EXPECT_EQ(2u, service.control({L"no-such-command"}));
}

} // namespace
