# read_gmt(): documented in man/read_gmt.Rd.
read_gmt <- function(path) {
  if (!is.character(path) || length(path) != 1L || is.na(path))
    stop_refused("path must be one file name")
  sets <- .read_gmt(path.expand(path))
  if (is.character(sets)) stop_refused(sets)
  sets
}
