// The handler library: its exported handler functions land here with the converter.
