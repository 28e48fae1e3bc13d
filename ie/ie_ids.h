// The names the component's objects, its host and the main program agree on: class and interface
// identifiers, browser property names, private window messages and document markers.
#pragma once

#include "platform/com/types.h"
#include "platform/window.h"

namespace qv::ie {

using platform::MakeGuid;

// Type library "Brenmor_IE_COM" 1.0 and its three classes.
inline constexpr platform::GUID LIBID_Brenmor_IE_COM =
    MakeGuid(0xDFDCD37C, 0xE27D, 0x46EF, 0x99, 0xBF, 0xEC, 0x7D, 0xC7, 0x97, 0x25, 0x92);
inline constexpr const char* kTypeLibHelp = "Brenmor_IE_COM Library";

inline constexpr platform::CLSID CLASS_Brenmor_IE_BHO =
    MakeGuid(0x9DFE2FE9, 0xCF99, 0x4ADF, 0xA2, 0x8E, 0x9B, 0x5A, 0xDB, 0x8D, 0xC7, 0x4F);
inline constexpr platform::CLSID CLASS_Brenmor_IE_Toolbar =
    MakeGuid(0x6AA40521, 0x14E7, 0x4B1D, 0xB1, 0xB4, 0x98, 0x52, 0x8C, 0x13, 0x88, 0xC9);
inline constexpr platform::CLSID CLASS_Ostrel_IE_ToolBtn =
    MakeGuid(0xD5AD327A, 0xA089, 0x4F04, 0x89, 0xFD, 0x4E, 0xA9, 0x81, 0x2B, 0x39, 0x13);

inline constexpr platform::IID IID_IBrenmor_IE_BHO =
    MakeGuid(0x57820145, 0x31E7, 0x4028, 0xAF, 0x3B, 0x45, 0x5A, 0x64, 0x9D, 0x0F, 0x18);
inline constexpr platform::IID IID_IBrenmor_IE_Toolbar =
    MakeGuid(0x77AA5C02, 0x2A9A, 0x4CBE, 0xB9, 0x41, 0x78, 0x1F, 0x0B, 0xB4, 0x94, 0xFB);
inline constexpr platform::IID IID_IOstrel_IE_ToolBtn =
    MakeGuid(0x2095BE10, 0x308A, 0x4E88, 0x84, 0xFD, 0x82, 0x80, 0x97, 0xE5, 0x44, 0xD0);

// The class the browser's command bar uses for script-less buttons.
inline constexpr const char* kCommandBarButtonClsid = "{1FBA04EE-3024-11d2-8F1F-0000F87ABD16}";

// Browser properties, each a 32-bit integer.
inline constexpr const char* kPropScannerWindow = "qvbhownd";
inline constexpr const char* kPropHasLinks = "qvhaslinks";
inline constexpr const char* kPropToolbarWindow = "qvtoolwnd";

// Private messages between the objects of one browser window.
inline constexpr platform::UINT WM_QV_PAGE_SCANNED = 0x8001;  // scanner -> toolbar form
inline constexpr platform::UINT WM_QV_DOWNLOAD_ALL = 0x8002;  // toolbar form, button -> scanner

// Document markers and the span group.
inline constexpr const char* kBodyProcessedAttr = "BrenmorLinkProcessed";
inline constexpr const char* kReferrerAttr = "brenmorReferrer";
inline constexpr const char* kListIndexAttr = "qvlistidx";
inline constexpr const char* kMainSpanClass = "qvfm_main_span";
inline constexpr const char* kLeftSpanClass = "qvfm_left_span";
inline constexpr const char* kMiddleSpanClass = "qvfm_middle_span";
inline constexpr const char* kRightSpanClass = "qvfm_right_span";

// A window handle travels in a 32-bit property: its number within this process. The objects that read
// it live in the same process, which gives the rest back.
std::int32_t WindowToProperty(platform::HWND window);
platform::HWND WindowFromProperty(std::int32_t value);

}  // namespace qv::ie
