# A collector is found by its id alone: a data source without one is refused
# by validate ("The argument "id" is required"), before anything is read.

# refused: Missing required argument
data "quorvane_collector" "no_id" {
}
