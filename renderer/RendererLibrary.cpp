// The page renderer library: its exported functions land here with the renderer.
