; The Windows installer: per user and without administrator rights, into
; %LOCALAPPDATA%\Programs\velk-intro; Start menu entries for the show and for the show with
; reduced flashing; an optional "MP4 export" part (ffmpeg.exe with x264, and their sources);
; an uninstaller that removes what it installed and nothing else. /S installs silently, and
; /S /MP4 with the MP4 part.
; makensis -DSTAGE=folder -DOUT=file.exe -DVERSION=x.y.z -DICON=file.ico -DFILES=show.nsh
;   -DUNFILES=unshow.nsh [-DMP4=folder -DMP4FILES=mp4.nsh -DUNMP4FILES=unmp4.nsh] installer.nsi
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "Sections.nsh"

!define KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\velk-intro"
!define MENU "$SMPROGRAMS\VELK studio intro"
Name "VELK studio intro"
OutFile "${OUT}"
InstallDir "$LOCALAPPDATA\Programs\velk-intro"
InstallDirRegKey HKCU "Software\velk-intro" "InstallDir"
BrandingText "VELK studio intro ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "VELK studio intro"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "VELK studio intro setup"
VIAddVersionKey "CompanyName" "VELK studio"
VIAddVersionKey "LegalCopyright" "Copyright (c) 2026 The velk-intro authors; MIT licence"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_LICENSE "${STAGE}\licences\velk-intro.txt"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "VELK studio intro" show_part
  SectionIn RO
  SetOutPath "$INSTDIR"
  !include "${FILES}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateDirectory "${MENU}"
  SetOutPath "$INSTDIR"
  CreateShortcut "${MENU}\VELK studio intro.lnk" "$INSTDIR\velk-intro.exe"
  CreateShortcut "${MENU}\VELK studio intro (reduced flashing).lnk" "$INSTDIR\velk-intro.exe" "--reduce-flashing"
  WriteRegStr HKCU "Software\velk-intro" "InstallDir" "$INSTDIR"
  WriteRegStr HKCU "${KEY}" "DisplayName" "VELK studio intro"
  WriteRegStr HKCU "${KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${KEY}" "Publisher" "VELK studio"
  WriteRegStr HKCU "${KEY}" "DisplayIcon" "$INSTDIR\velk-intro.exe"
  WriteRegStr HKCU "${KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${KEY}" "NoRepair" 1
SectionEnd

!ifdef MP4
Section /o "MP4 export" mp4_part
  SetOutPath "$INSTDIR"
  !include "${MP4FILES}"
SectionEnd

; /MP4 on the command line chooses the MP4 part, for a silent install (/S /MP4).
Function .onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/MP4" $1
  IfErrors +2
  !insertmacro SelectSection ${mp4_part}
FunctionEnd
!endif

Section "Uninstall"
  Delete "${MENU}\VELK studio intro.lnk"
  Delete "${MENU}\VELK studio intro (reduced flashing).lnk"
  RMDir "${MENU}"
  ; Only what was installed: a folder the user chose that held other files keeps them.
  !ifdef MP4
  !include "${UNMP4FILES}"
  !endif
  !include "${UNFILES}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${KEY}"
  DeleteRegKey HKCU "Software\velk-intro"
SectionEnd
