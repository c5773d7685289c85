"""What the Ardour checks' JACK clients share."""
import time


def full_name(client, short):
    """Ardour names its ports without its client's name; JACK lists them with it,
    once Ardour has registered them."""
    for _ in range(300):
        names = [p.name for p in client.get_ports() if p.name.endswith(":" + short)]
        if names:
            return names[0]
        time.sleep(0.1)
    raise SystemExit(f"FAIL: Ardour's port {short} never appeared")
