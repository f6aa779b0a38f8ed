; Windows installer of the NUV module updater (NSIS 3, Unicode, x86-64).
; makensis -DEXE=<path of NUVDOWService.exe> -DVERSION=<a.b.c.d> -DOUTFILE=<installer.exe> NUVDOWService.nsi
; The program is installed into a folder of the user's choice (default under Program Files),
; registered and started as the service "AtualizadorNUV". The uninstaller stops and removes
; the service and the program, and keeps the settings (Download.ini) and the activity log.
Unicode true
Target amd64-unicode
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!ifndef EXE
  !error "EXE (the path of NUVDOWService.exe) is required"
!endif
!ifndef VERSION
  !define VERSION "0.0.0.0"
!endif
!ifndef OUTFILE
  !define OUTFILE "AtualizadorNUV-${VERSION}-setup.exe"
!endif

!include "MUI2.nsh"
!include "x64.nsh"

!define SERVICE "AtualizadorNUV"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${SERVICE}"

Name "Atualizador NUV"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\NUV\AtualizadorNUV"
InstallDirRegKey HKLM "Software\NUV\${SERVICE}" "InstallDir"
VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=1046 "ProductName" "Atualizador NUV"
VIAddVersionKey /LANG=1046 "FileDescription" "Instalador do Atualizador NUV"
VIAddVersionKey /LANG=1046 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1046 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1046 "CompanyName" "NUV Sistemas"
VIAddVersionKey /LANG=1046 "LegalCopyright" "NUV Sistemas"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "PortugueseBR"

Function .onInit
  SetRegView 64
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "Atualizador NUV"
  SetOutPath "$INSTDIR"
  ; An update over an installed copy: the running service lets go of its program first.
  IfFileExists "$INSTDIR\NUVDOWService.exe" 0 +2
    ExecWait '"$INSTDIR\NUVDOWService.exe" /UNINSTALL /SILENT'
  File "/oname=NUVDOWService.exe" "${EXE}"
  WriteUninstaller "$INSTDIR\Desinstalar.exe"
  WriteRegStr HKLM "Software\NUV\${SERVICE}" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Atualizador NUV"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "NUV Sistemas"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Desinstalar.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Desinstalar.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ; The service registers itself (and its event log source) and is started at once.
  ExecWait '"$INSTDIR\NUVDOWService.exe" /INSTALL /SILENT' $0
  StrCmp $0 "0" +3
    DetailPrint "O registro do serviço falhou (código $0)."
    Abort "Não foi possível registrar o serviço ${SERVICE}."
  nsExec::ExecToLog 'sc start ${SERVICE}'
  Pop $0
SectionEnd

Section "Uninstall"
  ; The service stops and goes (its event log source too) before its program is removed.
  IfFileExists "$INSTDIR\NUVDOWService.exe" 0 +2
    ExecWait '"$INSTDIR\NUVDOWService.exe" /UNINSTALL /SILENT'
  Delete "$INSTDIR\NUVDOWService.exe"
  Delete "$INSTDIR\NUVDOWService.exe.old"
  Delete "$INSTDIR\Desinstalar.exe"
  ; Download.ini and AtualizadorServico.log stay: the folder goes only when nothing is left.
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "Software\NUV\${SERVICE}"
  DeleteRegKey /ifempty HKLM "Software\NUV"
SectionEnd
