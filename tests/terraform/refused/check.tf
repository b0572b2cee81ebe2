# Checks the service would hold otherwise than written, or run on nothing, and
# values whose refusal must say what the attribute takes: refused by validate.
# Every check is otherwise complete.
# no warnings

# refused: Invalid period specified ("90.5s"): expected whole seconds
resource "quorvane_check" "fractional_period" {
  name   = "fractional period"
  period = "90.5s"

  collector {
    id = "/broker/1"
  }

  metric {
    name = "duration"
    type = "numeric"
  }

  http {
    url = "https://www.example.com/health"
  }
}

# refused: A check needs at least one collector block
resource "quorvane_check" "no_collector" {
  name = "no collector"

  metric {
    name = "duration"
    type = "numeric"
  }

  http {
    url = "https://www.example.com/health"
  }
}

# refused: A cloudwatch check needs target
resource "quorvane_check" "cloudwatch_without_target" {
  name = "cloudwatch without target"

  collector {
    id = "/broker/1"
  }

  metric {
    name = "duration"
    type = "numeric"
  }

  cloudwatch {
    url         = "https://monitoring.us-east-1.amazonaws.com"
    namespace   = "AWS/EC2"
    api_key     = "AKIAIOSFODNN7EXAMPLE"
    api_secret  = "wJalrXUtnFEMIbPxRfiCY"
    dimmensions = { "InstanceId" = "i-0123456789abcdef0" }
    metric      = ["CPUUtilization"]
  }
}

# refused: A dns check needs target
resource "quorvane_check" "dns_without_target" {
  name = "dns without target"

  collector {
    id = "/broker/1"
  }

  metric {
    name = "duration"
    type = "numeric"
  }

  dns {
    query = "example.com"
  }
}

# refused: A external check needs target
resource "quorvane_check" "external_without_target" {
  name = "external without target"

  collector {
    id = "/broker/1"
  }

  metric {
    name = "duration"
    type = "numeric"
  }

  external {
    command        = "/usr/local/bin/check_backup"
    output_extract = "JSON"
  }
}

# refused: A httptrap check needs target
resource "quorvane_check" "httptrap_without_target" {
  name = "httptrap without target"

  collector {
    id = "/broker/1"
  }

  metric {
    name = "duration"
    type = "numeric"
  }

  httptrap {
    async_metrics = true
  }
}

# refused: A icmp_ping check needs target
resource "quorvane_check" "icmp_ping_without_target" {
  name = "icmp ping without target"

  collector {
    id = "/broker/1"
  }

  metric {
    name = "duration"
    type = "numeric"
  }

  icmp_ping {
    count = 5
  }
}

# refused: A jmx check needs target
resource "quorvane_check" "jmx_without_target" {
  name = "jmx without target"

  collector {
    id = "/broker/1"
  }

  metric {
    name = "duration"
    type = "numeric"
  }

  jmx {
    host          = "orders.example.com"
    port          = 9999
    mbean_domains = ["java.lang"]
  }
}

# refused: A memcached check needs target
resource "quorvane_check" "memcached_without_target" {
  name = "memcached without target"

  collector {
    id = "/broker/1"
  }

  metric {
    name = "duration"
    type = "numeric"
  }

  memcached {
    port = 11211
  }
}

# refused: A mysql check needs target
resource "quorvane_check" "mysql_without_target" {
  name = "mysql without target"

  collector {
    id = "/broker/1"
  }

  metric {
    name = "duration"
    type = "numeric"
  }

  mysql {
    dsn   = "user=monitor dbname=orders"
    query = "SELECT 1"
  }
}

# refused: A postgresql check needs target
resource "quorvane_check" "postgresql_without_target" {
  name = "postgresql without target"

  collector {
    id = "/broker/1"
  }

  metric {
    name = "duration"
    type = "numeric"
  }

  postgresql {
    dsn   = "user=monitor dbname=billing"
    query = "SELECT 1"
  }
}

# refused: A redis check needs target
resource "quorvane_check" "redis_without_target" {
  name = "redis without target"

  collector {
    id = "/broker/1"
  }

  metric {
    name = "duration"
    type = "numeric"
  }

  redis {
    port = 6379
  }
}

# refused: A snmp check needs target
resource "quorvane_check" "snmp_without_target" {
  name = "snmp without target"

  collector {
    id = "/broker/1"
  }

  metric {
    name = "duration"
    type = "numeric"
  }

  snmp {
    version   = "2c"
    community = "public"

    oid {
      name = "uptime"
      path = "1.3.6.1.2.1.1.3.0"
    }
  }
}

# refused: Invalid target specified (""): expected the host, address or name the check is about
resource "quorvane_check" "empty_target" {
  name   = "empty target"
  target = ""

  collector {
    id = "/broker/1"
  }

  metric {
    name = "duration"
    type = "numeric"
  }

  redis {
    port = 6379
  }
}

# refused: Invalid extract specified ("(?P<"): not a regular expression: invalid named capture group: (?P<
resource "quorvane_check" "extract_unclosed_name" {
  name = "extract unclosed name"

  collector {
    id = "/broker/1"
  }

  metric {
    name = "duration"
    type = "numeric"
  }

  http {
    url     = "https://www.example.com/health"
    extract = "(?P<"
  }
}

# refused: Invalid extract specified ("x{2,1}"): not a regular expression: invalid repetition size: {2,1}
resource "quorvane_check" "extract_reversed_count" {
  name = "extract reversed count"

  collector {
    id = "/broker/1"
  }

  metric {
    name = "duration"
    type = "numeric"
  }

  http {
    url     = "https://www.example.com/health"
    extract = "x{2,1}"
  }
}

# refused: Invalid extract specified ("a**"): not a regular expression: bad repetition operator: **
resource "quorvane_check" "extract_stacked_repetition" {
  name = "extract stacked repetition"

  collector {
    id = "/broker/1"
  }

  metric {
    name = "duration"
    type = "numeric"
  }

  http {
    url     = "https://www.example.com/health"
    extract = "a**"
  }
}

# refused: Invalid extract specified ("(?P<>x)"): not a regular expression: invalid named capture group: (?P<>
resource "quorvane_check" "extract_empty_name" {
  name = "extract empty name"

  collector {
    id = "/broker/1"
  }

  metric {
    name = "duration"
    type = "numeric"
  }

  http {
    url     = "https://www.example.com/health"
    extract = "(?P<>x)"
  }
}

# refused: Invalid count specified (0): minimum value must be 1
resource "quorvane_check" "ping_count_zero" {
  name   = "ping count zero"
  target = "host.example.com"

  collector {
    id = "/broker/1"
  }

  metric {
    name = "duration"
    type = "numeric"
  }

  icmp_ping {
    count = 0
  }
}

# refused: Invalid interval specified ("0s"): minimum value must be 1ms
resource "quorvane_check" "ping_interval_zero" {
  name   = "ping interval zero"
  target = "host.example.com"

  collector {
    id = "/broker/1"
  }

  metric {
    name = "duration"
    type = "numeric"
  }

  icmp_ping {
    count    = 5
    interval = "0s"
  }
}

# refused: Invalid source_ip specified ("not-an-ip"): expected an IP address
resource "quorvane_check" "statsd_source_not_ip" {
  name = "statsd source not ip"

  collector {
    id = "/broker/1"
  }

  metric {
    name = "duration"
    type = "numeric"
  }

  statsd {
    source_ip = "not-an-ip"
  }
}

# refused: Invalid command specified (""): expected the full path of a command
resource "quorvane_check" "external_empty_command" {
  name   = "external empty command"
  target = "host.example.com"

  collector {
    id = "/broker/1"
  }

  metric {
    name = "duration"
    type = "numeric"
  }

  external {
    command        = ""
    output_extract = "JSON"
  }
}

# refused: Invalid output_extract specified (""): expected "JSON", "NAGIOS" or a regular expression
resource "quorvane_check" "external_empty_output_extract" {
  name   = "external empty output extract"
  target = "host.example.com"

  collector {
    id = "/broker/1"
  }

  metric {
    name = "duration"
    type = "numeric"
  }

  external {
    command        = "/usr/local/bin/check_backup"
    output_extract = ""
  }
}

# refused: Invalid index specified (""): expected an index that is not empty
resource "quorvane_check" "jmx_empty_index" {
  name   = "jmx empty index"
  target = "host.example.com"

  collector {
    id = "/broker/1"
  }

  metric {
    name = "duration"
    type = "numeric"
  }

  jmx {
    host          = "orders.example.com"
    port          = 9999
    mbean_domains = ["java.lang"]

    mbean_properties {
      index = ""
      name  = "HeapMemoryUsage"
      type  = "Memory"
    }
  }
}

# refused: Invalid type specified ("denyall"): expected "allow" or "deny"
resource "quorvane_check" "filter_denyall" {
  name = "filter denyall"

  collector {
    id = "/broker/1"
  }

  metric_filter {
    type  = "denyall"
    regex = ".*"
  }

  http {
    url = "https://www.example.com/health"
  }
}

# refused: Invalid "type" specified: "float128" not found in list
resource "quorvane_check" "oid_type_float128" {
  name   = "oid type float128"
  target = "host.example.com"

  collector {
    id = "/broker/1"
  }

  metric {
    name = "duration"
    type = "numeric"
  }

  snmp {
    version   = "2c"
    community = "public"

    oid {
      name = "uptime"
      path = "1.3.6.1.2.1.1.3.0"
      type = "float128"
    }
  }
}

# refused: Invalid method specified ("FETCH ME"): expected an HTTP method, one word
resource "quorvane_check" "method_two_words" {
  name = "method two words"

  collector {
    id = "/broker/1"
  }

  metric {
    name = "duration"
    type = "numeric"
  }

  http {
    url    = "https://www.example.com/health"
    method = "FETCH ME"
  }
}

# refused: Invalid id specified ("/brokers/1"): expected a collector CID, "/broker/<number>"
resource "quorvane_check" "collector_not_a_cid" {
  name = "collector not a cid"

  collector {
    id = "/brokers/1"
  }

  metric {
    name = "duration"
    type = "numeric"
  }

  http {
    url = "https://www.example.com/health"
  }
}

# refused: Invalid host specified (""): expected a host name or address
resource "quorvane_check" "tcp_empty_host" {
  name = "tcp empty host"

  collector {
    id = "/broker/1"
  }

  metric {
    name = "duration"
    type = "numeric"
  }

  tcp {
    host = ""
    port = 25
  }
}

# refused: Invalid query specified (""): expected a name to look up
resource "quorvane_check" "dns_empty_query" {
  name   = "dns empty query"
  target = "host.example.com"

  collector {
    id = "/broker/1"
  }

  metric {
    name = "duration"
    type = "numeric"
  }

  dns {
    query = ""
  }
}

# refused: Invalid query specified (""): expected a query that is not empty
resource "quorvane_check" "vorn_empty_query" {
  name = "vorn empty query"

  collector {
    id = "/broker/1"
  }

  metric {
    name = "duration"
    type = "numeric"
  }

  vorn {
    query = ""
  }
}

# refused: Invalid dsn specified ("********"): expected a DSN on one line
resource "quorvane_check" "mysql_dsn_two_lines" {
  name   = "mysql dsn two lines"
  target = "host.example.com"

  collector {
    id = "/broker/1"
  }

  metric {
    name = "duration"
    type = "numeric"
  }

  mysql {
    dsn   = "user=monitor\ndbname=orders"
    query = "SELECT 1"
  }
}

# refused: Invalid path specified (""): expected an OID in decimal notation
resource "quorvane_check" "snmp_empty_path" {
  name   = "snmp empty path"
  target = "host.example.com"

  collector {
    id = "/broker/1"
  }

  metric {
    name = "duration"
    type = "numeric"
  }

  snmp {
    version   = "2c"
    community = "public"

    oid {
      name = "uptime"
      path = ""
    }
  }
}

# refused: Invalid name specified ("  "): expected a metric name holding more than blanks
resource "quorvane_check" "metric_name_blank" {
  name = "metric name blank"

  collector {
    id = "/broker/1"
  }

  metric {
    name = "  "
    type = "numeric"
  }

  http {
    url = "https://www.example.com/health"
  }
}

# refused: Invalid type specified ("Numeric"): expected a metric type (one of "vorn"
resource "quorvane_check" "metric_type_capitalised" {
  name = "metric type capitalised"

  collector {
    id = "/broker/1"
  }

  metric {
    name = "duration"
    type = "Numeric"
  }

  http {
    url = "https://www.example.com/health"
  }
}

# refused: Invalid regex specified (""): expected a regular expression that is not empty
resource "quorvane_check" "filter_empty_regex" {
  name = "filter empty regex"

  collector {
    id = "/broker/1"
  }

  metric_filter {
    type  = "allow"
    regex = ""
  }

  http {
    url = "https://www.example.com/health"
  }
}

# refused: Invalid state specified ("ok"): expected one of "any", "passing", "warning", "critical"
resource "quorvane_check" "consul_state_ok" {
  name = "consul state ok"

  collector {
    id = "/broker/1"
  }

  metric {
    name = "duration"
    type = "numeric"
  }

  consul {
    http_addr = "http://consul.example.com:8500"
    state     = "ok"
  }
}

# refused: Invalid version specified ("v3x"): expected one of "1", "2c", "3"
resource "quorvane_check" "snmp_version_v3x" {
  name   = "snmp version v3x"
  target = "host.example.com"

  collector {
    id = "/broker/1"
  }

  metric {
    name = "duration"
    type = "numeric"
  }

  snmp {
    version   = "v3x"
    community = "public"

    oid {
      name = "uptime"
      path = "1.3.6.1.2.1.1.3.0"
    }
  }
}

# refused: Invalid security_level specified ("authpriv"): expected one of
resource "quorvane_check" "snmp_security_level" {
  name   = "snmp security level"
  target = "host.example.com"

  collector {
    id = "/broker/1"
  }

  metric {
    name = "duration"
    type = "numeric"
  }

  snmp {
    version        = "2c"
    community      = "public"
    security_level = "authpriv"

    oid {
      name = "uptime"
      path = "1.3.6.1.2.1.1.3.0"
    }
  }
}

# refused: Invalid auth_protocol specified ("SHA256"): expected "MD5" or "SHA"
resource "quorvane_check" "snmp_auth_protocol" {
  name   = "snmp auth protocol"
  target = "host.example.com"

  collector {
    id = "/broker/1"
  }

  metric {
    name = "duration"
    type = "numeric"
  }

  snmp {
    version       = "2c"
    community     = "public"
    auth_protocol = "SHA256"

    oid {
      name = "uptime"
      path = "1.3.6.1.2.1.1.3.0"
    }
  }
}

# refused: Invalid version specified ("2010-8-1"): expected an API version, a date "YYYY-MM-DD"
resource "quorvane_check" "cloudwatch_version" {
  name   = "cloudwatch version"
  target = "host.example.com"

  collector {
    id = "/broker/1"
  }

  metric {
    name = "duration"
    type = "numeric"
  }

  cloudwatch {
    url         = "https://monitoring.us-east-1.amazonaws.com"
    namespace   = "AWS/EC2"
    api_key     = "AKIAIOSFODNN7EXAMPLE"
    api_secret  = "wJalrXUtnFEMIbPxRfiCY"
    dimmensions = { "InstanceId" = "i-0123456789abcdef0" }
    metric      = ["CPUUtilization"]
    version     = "2010-8-1"
  }
}

# refused: Invalid auth_method specified ("basic"): expected one of "Basic", "Digest", "Auto"
resource "quorvane_check" "http_auth_method" {
  name = "http auth method"

  collector {
    id = "/broker/1"
  }

  metric {
    name = "duration"
    type = "numeric"
  }

  http {
    url         = "https://www.example.com/health"
    auth_method = "basic"
  }
}

# refused: Invalid secret specified ("********"): expected letters, digits and underscores
resource "quorvane_check" "httptrap_secret" {
  name   = "httptrap secret"
  target = "host.example.com"

  collector {
    id = "/broker/1"
  }

  metric {
    name = "duration"
    type = "numeric"
  }

  httptrap {
    async_metrics = true
    secret        = "my secret!"
  }
}

# refused: Invalid type specified ("bogus"): the http block makes a check of type "http"
resource "quorvane_check" "wrong_type" {
  name = "wrong type"
  type = "bogus"

  collector {
    id = "/broker/1"
  }

  metric {
    name = "duration"
    type = "numeric"
  }

  http {
    url = "https://www.example.com/health"
  }
}
