// The spooler-hook library: the spooler-side driver hooks land here.
