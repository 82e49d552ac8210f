// The port monitor: the monitor entry points and the port land here.
