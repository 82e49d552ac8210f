// The printer graphics library: the driver hooks land here.
