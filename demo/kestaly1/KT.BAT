@ECHO OFF
ECHO KESTREL TALLYBOOK 4.0
ECHO Demo installation is working
ECHO Program files, data files and FoxPro run-time are in place
