// The DOS machine (being built).
