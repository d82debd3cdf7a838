Kestrel Tallybook 3.1 quick reference.
