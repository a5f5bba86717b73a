\name{gsengine-package}
\alias{gsengine-package}
\alias{gsengine}
\docType{package}
\title{Gene set analysis of expression studies in memory}
\description{
\code{\link{analyze}} tests every gene of a study and scores every gene set
against random gene sets of its size, in memory, with the results of the
\command{gsengine analyze} command on the same inputs. \code{\link{read_gmt}}
reads GMT gene set files. The vignette \code{vignette("influenza", package =
"gsengine")} runs the bundled influenza study.
}
\keyword{package}
