influenza_dir <- function() system.file("extdata", "influenza", package = "gsengine")
