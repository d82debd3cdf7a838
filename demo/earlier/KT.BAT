@ECHO OFF
ECHO KESTREL TALLYBOOK 3.1
ECHO This is the earlier version
