library(testthat)
library(gsengine)

test_check("gsengine")
