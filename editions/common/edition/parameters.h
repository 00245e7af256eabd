#pragma once
// Build-time parameters of the two editions. The brand and display names also
// stand in each deliverable's string table (2001, 2002), from which the settings
// folders are named at run time; the values here serve code that needs them
// before or without a module handle.

namespace edition {

enum class detection { viruses, spyware };

struct parameters {
    const wchar_t* product_code; // "CNPRO" / "KSPRO"
    const wchar_t* short_form;   // "cn" / "kst"
    const wchar_t* brand_name;   // string 2001
    const wchar_t* display_name; // string 2002
    detection default_detection;
    const wchar_t* tray_file_name;       // with the trailing blank the user interface puts before arguments
    const wchar_t* version;              // version string logged at start-up
    const wchar_t* main_window_title;    // title searched with the class "Vantors Window Class"
    const wchar_t* scan_completed_event; // this edition's scan-completed event
    const wchar_t* help_tab_header_id;
    const wchar_t* maker_site_url;  // the maker's web site, ending with "/"
    const wchar_t* family_site_url; // the product family's web site, without a trailing "/"
};

inline constexpr parameters anti_virus{L"CNPRO",
                                       L"cn",
                                       L"NorvikAntiVirus",
                                       L"Norvik Anti-Virus",
                                       detection::viruses,
                                       L"cnproTray.exe ",
                                       L"7.5.149.2",
                                       L"Corvane",
                                       L"CN_SCAN_COMPLETED",
                                       L"help-tab-hdr-cn",
                                       L"http://www.example.com/",
                                       L"http://www.example.com"};

inline constexpr parameters anti_spyware{L"KSPRO",
                                         L"kst",
                                         L"NorvikAntiVirus",
                                         L"Norvik Anti-Virus qvx",
                                         detection::spyware,
                                         L"ksproTray.exe ",
                                         L"4.5.149.2",
                                         L"Tarnwick",
                                         L"KST_SCAN_COMPLETED",
                                         L"help-tab-hdr-kst",
                                         L"http://www.example.com/",
                                         L"http://www.example.com"};

// Names of the mail add-in's own string table.
inline constexpr const wchar_t* addin_brand_name = L"Marrowby";
inline constexpr const wchar_t* addin_display_name = L"Marrowby ZeduZadezORO";

} // namespace edition
