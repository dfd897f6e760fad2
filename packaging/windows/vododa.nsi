; The vododa installer: the program folder under Program Files, a Start-menu entry, an
; uninstaller. The settings and the store are not installed: the program makes them in its own
; folder when that can be written, else in the user's application-data folder.
Unicode true
!include "MUI2.nsh"
!include "x64.nsh"

Name "青禾vododa ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\vododa"
InstallDirRegKey HKLM "Software\vododa" "InstallDir"
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

Section "vododa"
  SetRegView 64
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "Software\vododa" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "Software\Microsoft\Windows\CurrentVersion\Uninstall\vododa" "DisplayName" "青禾vododa"
  WriteRegStr HKLM "Software\Microsoft\Windows\CurrentVersion\Uninstall\vododa" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "Software\Microsoft\Windows\CurrentVersion\Uninstall\vododa" "UninstallString" '"$INSTDIR\uninstall.exe"'
  SetShellVarContext all
  CreateDirectory "$SMPROGRAMS\青禾vododa"
  CreateShortcut "$SMPROGRAMS\青禾vododa\青禾vododa.lnk" "$INSTDIR\vododa.exe"
  CreateShortcut "$SMPROGRAMS\青禾vododa\卸载.lnk" "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\青禾vododa\青禾vododa 使用说明.lnk" "$INSTDIR\manual\index.html"
SectionEnd

Section "Uninstall"
  SetRegView 64
  SetShellVarContext all
  Delete "$SMPROGRAMS\青禾vododa\青禾vododa.lnk"
  Delete "$SMPROGRAMS\青禾vododa\卸载.lnk"
  Delete "$SMPROGRAMS\青禾vododa\青禾vododa 使用说明.lnk"
  RMDir "$SMPROGRAMS\青禾vododa"
  RMDir /r "$INSTDIR\platforms"
  RMDir /r "$INSTDIR\sqldrivers"
  RMDir /r "$INSTDIR\styles"
  RMDir /r "$INSTDIR\imageformats"
  RMDir /r "$INSTDIR\translations"
  RMDir /r "$INSTDIR\manual"
  RMDir /r "$INSTDIR\music"
  Delete "$INSTDIR\*.dll"
  Delete "$INSTDIR\vododa.exe"
  Delete "$INSTDIR\vododa.com"
  Delete "$INSTDIR\qt.conf"
  Delete "$INSTDIR\sample-plan.qhp"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "Software\Microsoft\Windows\CurrentVersion\Uninstall\vododa"
  DeleteRegKey HKLM "Software\vododa"
SectionEnd
