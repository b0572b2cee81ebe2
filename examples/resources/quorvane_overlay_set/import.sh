# The import id is not the overlay set's id, which is only its key in the graph
# (QbXkzT): it is graph_cid and id joined by a slash, both as state holds them:
#   terraform show -json | jq -r '.values.root_module.resources[]
#     | select(.address == "quorvane_overlay_set.last_week") | .values.graph_cid + "/" + .values.id'
terraform import quorvane_overlay_set.last_week /graph/6f0c7a2e-3b1d-4e59-a8c4-2d7e9b1f0a35/QbXkzT
