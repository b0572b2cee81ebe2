# A collector is found by its id alone: a data source without one is refused
# by validate, before anything is read.

# refused: No collector to read: set id to the collector's CID, "/broker/<number>"
data "quorvane_collector" "no_id" {
}
