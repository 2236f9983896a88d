// Anchor for the platform library; the services live in the folders beside it.
