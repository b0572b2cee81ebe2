# A JMX check: reads MBean attributes from a Java process over JMX remoting.
terraform {
  required_providers {
    quorvane = {
      source = "quorvane/quorvane"
    }
  }
}

data "quorvane_collector" "lowport" {
  id = "/broker/1"
}

resource "quorvane_check" "app_jvm" {
  name   = "orders service JVM"
  target = "orders.internal.example.com"
  period = "60s"

  collector {
    id = data.quorvane_collector.lowport.id
  }

  jmx {
    host          = "orders.internal.example.com"
    port          = 9999
    mbean_domains = ["java.lang"]
  }

  metric {
    name = "java.lang:type=Memory`HeapMemoryUsage`used"
    type = "numeric"
    unit = "bytes"
  }
}
