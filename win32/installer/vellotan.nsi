; The installer for Windows: per user, without administrator rights. It installs vellotan.exe
; under the user's own programs folder, adds a Start-menu shortcut, offers the program in
; "Open with" for the image types it reads, and registers an uninstaller that takes it all
; away again.
;
;   makensis -DVERSION=1.1 -DEXE=<vellotan.exe> -DICON=<vellotan.ico> -DOUTFILE=<installer.exe>
;            [-DLICENSE=<licence text>] vellotan.nsi
; A 64-bit installer for the 64-bit program; it runs where the program runs.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!define APPNAME "Vellotan"
!define APPTITLE "Vellotan图片格式批量转换工具"
!define PROGID "Vellotan.Image"
!define UNINSTKEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Vellotan"
!define CLASSES "Software\Classes"

Name "${APPTITLE} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Vellotan"
InstallDirRegKey HKCU "${UNINSTKEY}" "InstallLocation"
VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=0 "ProductName" "${APPTITLE}"
VIAddVersionKey /LANG=0 "FileDescription" "${APPTITLE} installer"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "CompanyName" "Vellotan developers"
VIAddVersionKey /LANG=0 "LegalCopyright" "Vellotan developers"

!include "MUI2.nsh"
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\vellotan.exe"
!ifdef LICENSE
  !insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!endif
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"
!insertmacro MUI_LANGUAGE "English"

; The extensions of the image types the program reads, as Windows compares them: without
; regard to case.
!macro ForEachExtension MACRO
  !insertmacro ${MACRO} ".bmp"
  !insertmacro ${MACRO} ".jpg"
  !insertmacro ${MACRO} ".jpeg"
  !insertmacro ${MACRO} ".tif"
  !insertmacro ${MACRO} ".tiff"
  !insertmacro ${MACRO} ".pic"
  !insertmacro ${MACRO} ".pics"
  !insertmacro ${MACRO} ".png"
  !insertmacro ${MACRO} ".sgi"
  !insertmacro ${MACRO} ".pcx"
  !insertmacro ${MACRO} ".pgm"
  !insertmacro ${MACRO} ".pbm"
  !insertmacro ${MACRO} ".ppm"
!macroend

!macro RegisterExtension EXT
  WriteRegStr HKCU "${CLASSES}\${EXT}\OpenWithProgids" "${PROGID}" ""
  WriteRegStr HKCU "${CLASSES}\Applications\vellotan.exe\SupportedTypes" "${EXT}" ""
!macroend

!macro UnregisterExtension EXT
  DeleteRegValue HKCU "${CLASSES}\${EXT}\OpenWithProgids" "${PROGID}"
  DeleteRegKey /ifempty HKCU "${CLASSES}\${EXT}\OpenWithProgids"
  DeleteRegKey /ifempty HKCU "${CLASSES}\${EXT}"
!macroend

Section "Install"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "/oname=vellotan.exe" "${EXE}"
  !ifdef LICENSE
    File "/oname=LICENSE.txt" "${LICENSE}"
  !endif
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\${APPTITLE}.lnk" "$INSTDIR\vellotan.exe"

  ; "Open with": the program under its own name and as the handler of the types it reads.
  WriteRegStr HKCU "${CLASSES}\${PROGID}" "" "${APPTITLE}"
  WriteRegStr HKCU "${CLASSES}\${PROGID}\DefaultIcon" "" '"$INSTDIR\vellotan.exe",0'
  ; Explorer starts the command once for each chosen file; with the Player model it offers it
  ; for up to 100 of them (15 with Document, the default for a command). Each start hands its
  ; file to the program's first window, so that one window receives them all.
  WriteRegStr HKCU "${CLASSES}\${PROGID}\shell\open" "MultiSelectModel" "Player"
  WriteRegStr HKCU "${CLASSES}\${PROGID}\shell\open\command" "" '"$INSTDIR\vellotan.exe" "%1"'
  WriteRegStr HKCU "${CLASSES}\Applications\vellotan.exe" "FriendlyAppName" "${APPTITLE}"
  WriteRegStr HKCU "${CLASSES}\Applications\vellotan.exe\shell\open" "MultiSelectModel" "Player"
  WriteRegStr HKCU "${CLASSES}\Applications\vellotan.exe\shell\open\command" "" '"$INSTDIR\vellotan.exe" "%1"'
  !insertmacro ForEachExtension RegisterExtension

  WriteRegStr HKCU "${UNINSTKEY}" "DisplayName" "${APPTITLE}"
  WriteRegStr HKCU "${UNINSTKEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTKEY}" "DisplayIcon" '"$INSTDIR\vellotan.exe",0'
  WriteRegStr HKCU "${UNINSTKEY}" "Publisher" "Vellotan developers"
  WriteRegStr HKCU "${UNINSTKEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTKEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTKEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTKEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTKEY}" "NoRepair" 1

  ; The shell reads the new associations at once.
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\${APPTITLE}.lnk"
  !insertmacro ForEachExtension UnregisterExtension
  DeleteRegKey HKCU "${CLASSES}\${PROGID}"
  DeleteRegKey HKCU "${CLASSES}\Applications\vellotan.exe"
  DeleteRegKey HKCU "${UNINSTKEY}"
  Delete "$INSTDIR\vellotan.exe"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd
