@echo off
rem Packs a built application folder into one launcher with quarlo-pack.exe,
rem the last step of a Windows build script:
rem
rem   pack.cmd APP_DIR MAIN.exe OUT.exe [A.B.C.D]
rem
rem quarlo-pack.exe is taken from beside this script, else from PATH. The
rem launcher is checked with --verify before the script says it is ready; the
rem exit code is quarlo-pack's (1 bad input, 2 a failing system), or 2 for a
rem wrong call of the script.
setlocal
set "APP_DIR=%~1"
set "MAIN=%~2"
set "OUT=%~3"
set "VERSION=%~4"
if "%OUT%"=="" (
  echo usage: pack.cmd APP_DIR MAIN.exe OUT.exe [A.B.C.D]>&2
  exit /b 2
)

set "PACK=%~dp0quarlo-pack.exe"
if not exist "%PACK%" set "PACK=quarlo-pack.exe"

rem Without a version the main program's own file version is taken.
set "VERSION_OPTION="
if not "%VERSION%"=="" set VERSION_OPTION=--app-version "%VERSION%"

"%PACK%" "%APP_DIR%" --main "%MAIN%" -o "%OUT%" %VERSION_OPTION% --exclude "*.pdb" --version-string "Comments=Packed by pack.cmd" --quiet
if errorlevel 1 goto failed
"%PACK%" --verify "%OUT%"
if errorlevel 1 goto failed
echo pack.cmd: %OUT% is ready
exit /b 0

:failed
set "CODE=%ERRORLEVEL%"
rem The text ends in a letter: "%CODE%>&2" would redirect a handle of that number.
echo pack.cmd: quarlo-pack failed with exit code %CODE%, so %OUT% is not ready>&2
exit /b %CODE%
