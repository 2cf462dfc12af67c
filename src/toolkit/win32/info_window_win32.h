// The information window on Win32: what is about to be downloaded, and the choice
// between Download and Cancel.
#pragma once

struct InfoWindowContent;

namespace win32gui {

// The window class and the control identifiers, for finding the window's parts.
inline constexpr char kInfoWindowClass[] = "DownloaderInformationWindow";
inline constexpr char kInfoPanelClass[] = "DownloaderInformationPanel";
inline constexpr int kInfoDownloadId = 1;  // IDOK
inline constexpr int kInfoCancelId = 2;    // IDCANCEL
inline constexpr int kInfoProductId = 101;
inline constexpr int kInfoFirmwareId = 102;
inline constexpr int kInfoChecksumId = 103;
inline constexpr int kInfoCompileDateId = 104;
inline constexpr int kInfoMessageId = 105;

// Shows the window modally; kModalOk for Download, kModalCancel for Cancel, Escape,
// Enter on the default button and the close box. Where no window can be made, the
// window counts as closed by the user.
int RunInfoWindow(const InfoWindowContent& content);

}  // namespace win32gui
