# (filled in by the CEF distribution support)
