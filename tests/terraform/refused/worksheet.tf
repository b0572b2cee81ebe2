# A worksheet showing what is no graph's CID: refused by validate.

# refused: Invalid graphs specified ("graph 1"): expected a graph CID, "/graph/<id>"
resource "quorvane_worksheet" "graph_by_name" {
  title  = "by name"
  graphs = ["graph 1"]
}
