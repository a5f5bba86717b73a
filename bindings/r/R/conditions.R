# The engine's refusals and failures as R conditions: class
# "gsengine_refused" (the input is at fault) or "gsengine_failed" (a file
# could not be read or written, memory), both "gsengine_error"; an interrupt
# (Ctrl-C) that stopped the run is "gsengine_interrupted", also an
# "interrupt" as R's own.
stop_refused <- function(message, call = sys.call(-1L)) {
  stop(structure(class = c("gsengine_refused", "gsengine_error", "error", "condition"),
                 list(message = message, call = call)))
}

stop_failed <- function(message, call = sys.call(-1L)) {
  stop(structure(class = c("gsengine_failed", "gsengine_error", "error", "condition"),
                 list(message = message, call = call)))
}

stop_interrupted <- function(message, call = sys.call(-1L)) {
  stop(structure(class = c("gsengine_interrupted", "gsengine_failed", "gsengine_error", "interrupt", "error",
                           "condition"),
                 list(message = message, call = call)))
}
