#pragma once
// The COM boundary between the add-in, Outlook, Outlook's security library and the mail
// store, declared once for both sides (the add-in and the stand-ins that play Outlook).
// Members of Outlook's and the library's objects are called through IDispatch by name;
// only the identifiers the add-in asks for, the event dispatch ids, the ProgIDs and the
// MAPI property tags it reads are fixed here. _IDTExtensibility2 and IConnect come from
// the add-in's IDL (generated KSOutlook.h).
#include <windows.h>
#include <ole2.h>

#include "KSOutlook.h"

namespace outlook_api {

// Outlook's object model.
inline constexpr GUID IID_Application = {
    0x00063001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID IID_NameSpace = {
    0x00063002, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID IID_MAPIFolder = {
    0x00063006, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID IID_MailItem = {
    0x00063034, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// The security library's event interfaces.
inline constexpr GUID DIID_RDOStoreEvents = {
    0x4304377A, 0x587C, 0x4CB0, {0xA9, 0x51, 0x03, 0x49, 0x1A, 0x74, 0x46, 0x7D}};
inline constexpr GUID DIID_RDOStoresEvents = {
    0x002DACC3, 0xFE8F, 0x44CE, {0xA8, 0x77, 0x24, 0xBA, 0x0C, 0xEB, 0x90, 0x57}};
inline constexpr GUID DIID_IMAPIUtilsEvents = {
    0x359A062F, 0xCDA8, 0x4A9C, {0x9B, 0x28, 0x58, 0x84, 0x46, 0xD3, 0x50, 0x98}};

// The security library's objects the add-in asks for by interface: identifiers of ours.
inline constexpr GUID IID_RDOStore = {
    0xEE98C2B0, 0xBC03, 0x4D5E, {0x95, 0x95, 0x24, 0x5B, 0xD0, 0x4C, 0xE4, 0x96}};
inline constexpr GUID IID_RDOMail = {
    0xBDB26748, 0x27DC, 0x43C5, {0xA0, 0xDE, 0x39, 0xBD, 0x84, 0x31, 0xCB, 0xCC}};
inline constexpr GUID IID_SafeMailItem = {
    0x3F4E7B33, 0xA0C3, 0x421B, {0x81, 0x2A, 0xFC, 0x12, 0x0B, 0xA6, 0xD8, 0xDD}};
inline constexpr GUID IID_ImportExport = {
    0x5FC58B1B, 0xC992, 0x42D2, {0xAD, 0xE7, 0x86, 0x62, 0xD7, 0xBB, 0x8B, 0x61}};

// Office's add-in designer type library, which describes _IDTExtensibility2 where Office
// is installed.
inline constexpr GUID LIBID_AddInDesignerObjects = {
    0xAC0714F2, 0x3D04, 0x11D1, {0xAE, 0x7D, 0x00, 0xA0, 0xC9, 0x0F, 0x26, 0xF4}};

// Dispatch ids of the events (each carries one parameter).
constexpr DISPID dispid_OnNewMail = 1; // RDOStoreEvents: entry id of the new message (text)
constexpr DISPID dispid_StoreAdd = 2;  // RDOStoresEvents: the added store (IDispatch)
constexpr DISPID dispid_newMail = 1;   // IMAPIUtilsEvents: the new message (IDispatch)

// ProgIDs of the security library's creatable objects.
constexpr const wchar_t* progid_MAPIUtils = L"KSOLTOOL.KSMAPIUtils";
constexpr const wchar_t* progid_RDOSession = L"KSOLTOOL.KSRDOSession";
constexpr const wchar_t* progid_SafeMailItem = L"KSOLTOOL.KSMailItem";

// Values the add-in passes or compares.
constexpr long attachment_by_value = 1;      // an attachment's Type
constexpr long attachment_by_reference = 4;  // a link to a file kept elsewhere: no bytes in the mail
constexpr long attachment_embedded_item = 5; // an attached Outlook item (a forwarded mail)
constexpr long attachment_ole = 6;           // an embedded OLE object
constexpr long account_type_imap = 1;        // an account's AccountType
constexpr long export_format_rfc822 = 1024;  // the import-export Export/Import format
constexpr long PR_TRANSPORT_MESSAGE_HEADERS = 0x007D001E; // Fields index, 8-bit text
constexpr long PR_INTERNET_MESSAGE_ID = 0x1035001E;       // Fields index, 8-bit text

} // namespace outlook_api
