Kestrel Tallybook 4.0 quick reference: KT starts the program, F1 gives help.
