// The printer interface library: property sheets and device capabilities land here.
