// Anchor for the engine library; the components live in the folders beside it.
