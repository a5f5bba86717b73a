# The engine's refusals and failures as R conditions: class
# "gsengine_refused" (the input is at fault) or "gsengine_failed" (a file
# could not be read or written, memory, an interrupt), both "gsengine_error".
stop_refused <- function(message, call = sys.call(-1L)) {
  stop(structure(class = c("gsengine_refused", "gsengine_error", "error", "condition"),
                 list(message = message, call = call)))
}

stop_failed <- function(message, call = sys.call(-1L)) {
  stop(structure(class = c("gsengine_failed", "gsengine_error", "error", "condition"),
                 list(message = message, call = call)))
}
