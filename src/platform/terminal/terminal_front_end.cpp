// The terminal front end (being built).
