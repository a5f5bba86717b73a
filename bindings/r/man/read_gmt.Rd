\name{read_gmt}
\alias{read_gmt}
\title{Read a GMT gene set file}
\description{
Reads a GMT file the way \command{gsengine prepare} does: one set per line,
its name, a tab, a description, then its members, all tab-separated; plain or
gzip-compressed.
}
\usage{
read_gmt(path)
}
\arguments{
  \item{path}{The file.}
}
\value{
A named list of character vectors: the distinct members of each set in file
order. The descriptions are in the attribute \code{"description"}. A file that
is missing or malformed gives a condition of class \code{"gsengine_refused"}.
}
\examples{
sets <- read_gmt(system.file("extdata", "influenza", "btm.gmt", package = "gsengine"))
head(lengths(sets))
}
