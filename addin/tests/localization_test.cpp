// Where the add-in finds its language files: the "Languages" folder of the installation,
// the folder above "Clients".
#include "localization.h"

#include <gtest/gtest.h>

TEST(addin_localization, language_folder_is_cut_before_the_first_clients_folder)
{
    const struct {
        const wchar_t* module_folder;
        const wchar_t* languages;
    } cases[] = {
        {L"C:\\Apps\\Product\\Clients\\", L"C:\\Apps\\Product\\Languages\\"},
        {L"C:\\Apps\\Product\\", L"C:\\Apps\\Product\\Languages\\"},
        {L"C:\\Clients\\A\\Clients\\", L"C:\\Languages\\"},
        {L"C:\\Apps\\Product\\clients\\", L"C:\\Apps\\Product\\clients\\Languages\\"},
        // Only a folder of that name.
        {L"C:\\Apps\\MailClients\\", L"C:\\Apps\\MailClients\\Languages\\"},
        {L"C:\\Apps\\Clients.old\\Clients\\", L"C:\\Apps\\Clients.old\\Languages\\"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.languages, language_folder(c.module_folder)) << c.module_folder;
}
