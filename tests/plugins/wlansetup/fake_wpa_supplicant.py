#!/usr/bin/env python3
"""A stand-in wpa_supplicant: its control socket for one interface, answering the
requests the WLAN page sends as wpa_supplicant does, recording every request (one
per line) and sending events to attached clients.

Networks it knows (the canned scan) and how joining them goes:
  cafe-open   open                 joins
  home        WPA2   correcthorse  joins; another passphrase: WRONG_KEY
  office3     WPA3   sae-secret-1  joins
  lab         WPA2/WPA3 lab-password  SAE always fails (CONN_FAILED), WPA2 joins
  (hidden)    WPA2                 "secret-lair", hidden-pass, only with scan_ssid 1
  quiet       WPA2                 never answers
Any other name: CTRL-EVENT-NETWORK-NOT-FOUND.
"""
import argparse
import os
import socket
import sys

SCAN = [
    ("00:14:bf:3c:2a:10", 2412, -48, "[ESS]", "cafe-open"),
    ("00:14:bf:3c:2a:11", 2437, -60, "[WPA2-PSK-CCMP][ESS]", "home"),
    ("00:14:bf:3c:2a:12", 2462, -70, "[RSN-SAE-CCMP][ESS]", "office3"),
    ("00:14:bf:3c:2a:13", 5180, -80, "[WPA2-PSK+SAE-CCMP][ESS]", "lab"),
    ("00:14:bf:3c:2a:14", 2412, -90, "[WPA2-PSK-CCMP][ESS]", "\\x00\\x00\\x00\\x00"),
    ("00:14:bf:3c:2a:15", 2412, -88, "[WPA2-PSK-CCMP][ESS]", "quiet"),
]
PASSWORDS = {"home": "correcthorse", "office3": "sae-secret-1", "lab": "lab-password",
             "secret-lair": "hidden-pass", "quiet": None}
BSSIDS = {s[4]: s[0] for s in SCAN}
BSSIDS["secret-lair"] = "00:14:bf:3c:2a:14"


def unquote(value):
    if value.startswith('"') and value.endswith('"') and len(value) >= 2:
        return value[1:-1]
    try:
        return bytes.fromhex(value).decode("utf-8", "replace")
    except ValueError:
        return None


class Supplicant:
    def __init__(self, args):
        self.args = args
        self.networks = {}
        self.next_id = 0
        self.attached = set()
        self.current = None
        self.log = open(args.log, "a", buffering=1)
        if args.connected:
            self.networks[0] = {"ssid": '"%s"' % args.connected, "key_mgmt": "WPA-PSK", "disabled": "0",
                                "psk": '"%s"' % PASSWORDS.get(args.connected, "")}
            self.next_id = 1
            self.current = 0

    def event(self, text):
        for addr in list(self.attached):
            try:
                self.sock.sendto(("<3>" + text).encode(), addr)
            except OSError:
                self.attached.discard(addr)

    def outcome(self, nid):
        net = self.networks[nid]
        ssid = unquote(net.get("ssid", "")) or ""
        mgmt = net.get("key_mgmt", "WPA-PSK")
        psk = unquote(net.get("psk", '""'))
        if ssid == "quiet":
            return
        if ssid not in BSSIDS or (ssid == "secret-lair" and net.get("scan_ssid") != "1"):
            self.event("CTRL-EVENT-NETWORK-NOT-FOUND")
            return
        want = PASSWORDS.get(ssid)
        if ssid == "lab" and "SAE" in mgmt:
            self.event('CTRL-EVENT-SSID-TEMP-DISABLED id=%d ssid="lab" auth_failures=1 duration=10 '
                       'reason=CONN_FAILED' % nid)
            return
        if want is not None and psk != want:
            self.event('CTRL-EVENT-SSID-TEMP-DISABLED id=%d ssid="%s" auth_failures=1 duration=10 '
                       'reason=WRONG_KEY' % (nid, ssid))
            return
        self.current = nid
        self.event("CTRL-EVENT-CONNECTED - Connection to %s completed [id=%d id_str=]" % (BSSIDS[ssid], nid))

    def status(self):
        if self.current is None or self.current not in self.networks:
            return "wpa_state=SCANNING\naddress=02:00:00:00:01:00\n"
        net = self.networks[self.current]
        ssid = unquote(net.get("ssid", "")) or ""
        return ("bssid=%s\nfreq=2437\nssid=%s\nid=%d\nmode=station\npairwise_cipher=CCMP\n"
                "group_cipher=CCMP\nkey_mgmt=%s\nwpa_state=COMPLETED\nip_address=192.168.0.23\n"
                "address=02:00:00:00:01:00\n" % (BSSIDS.get(ssid, "00:00:00:00:00:00"), ssid, self.current,
                                                  "SAE" if net.get("key_mgmt") == "SAE" else "WPA2-PSK"))

    def handle(self, request, addr):
        words = request.split(" ", 3)
        cmd = words[0]
        if cmd == "PING":
            return "PONG\n"
        if cmd == "ATTACH":
            self.attached.add(addr)
            return "OK\n"
        if cmd == "DETACH":
            self.attached.discard(addr)
            return "OK\n"
        if cmd == "SCAN":
            return "OK\n"
        if cmd == "ABORT_SCAN":
            return "OK\n"
        if cmd == "SCAN_RESULTS":
            return "bssid / frequency / signal level / flags / ssid\n" + "".join(
                "%s\t%d\t%d\t%s\t%s\n" % s for s in SCAN)
        if cmd == "ADD_NETWORK":
            nid = self.next_id
            self.next_id += 1
            self.networks[nid] = {"disabled": "1"}
            return "%d\n" % nid
        if cmd == "SET_NETWORK" and len(words) == 4:
            nid = int(words[1])
            if nid not in self.networks:
                return "FAIL\n"
            key, value = words[2], words[3]
            if key == "psk":
                p = unquote(value)
                if not value.startswith('"') or p is None or not 8 <= len(p) <= 63:
                    return "FAIL\n"
            self.networks[nid][key] = value
            return "OK\n"
        if cmd in ("SELECT_NETWORK", "ENABLE_NETWORK", "DISABLE_NETWORK", "REMOVE_NETWORK"):
            target = words[1] if len(words) > 1 else ""
            if target == "all":
                return "OK\n"
            if not target.isdigit() or int(target) not in self.networks:
                return "FAIL\n"
            nid = int(target)
            if cmd == "REMOVE_NETWORK":
                del self.networks[nid]
                if self.current == nid:
                    self.current = None
                    self.event("CTRL-EVENT-DISCONNECTED bssid=00:14:bf:3c:2a:11 reason=3 locally_generated=1")
                return "OK\n"
            if cmd == "SELECT_NETWORK":
                self.pending_select = nid
            return "OK\n"
        if cmd == "SAVE_CONFIG":
            path = os.path.join(self.args.dir, "wpa_supplicant.conf")
            fd = os.open(path + ".tmp", os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
            with os.fdopen(fd, "w") as f:
                f.write("ctrl_interface=%s\nupdate_config=1\n" % self.args.dir)
                for nid, net in sorted(self.networks.items()):
                    f.write("network={\n" + "".join("\t%s=%s\n" % kv for kv in net.items()) + "}\n")
            os.rename(path + ".tmp", path)
            return "OK\n"
        if cmd == "LIST_NETWORKS":
            out = "network id / ssid / bssid / flags\n"
            for nid, net in sorted(self.networks.items()):
                flags = "[CURRENT]" if nid == self.current else ""
                out += "%d\t%s\tany\t%s\n" % (nid, unquote(net.get("ssid", '""')) or "", flags)
            return out
        if cmd == "STATUS":
            return self.status()
        if cmd == "SIGNAL_POLL":
            if self.current is None:
                return "FAIL\n"
            return "RSSI=-60\nLINKSPEED=65\nNOISE=9999\nFREQUENCY=2437\n"
        return "UNKNOWN COMMAND\n"

    def run(self):
        path = os.path.join(self.args.dir, self.args.iface)
        if os.path.exists(path):
            os.unlink(path)
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.sock.bind(path)
        print("ready", flush=True)
        while True:
            data, addr = self.sock.recvfrom(4096)
            request = data.decode("utf-8", "replace")
            self.log.write(request + "\n")
            self.pending_select = None
            if self.args.mute and request not in ("PING", "ATTACH", "DETACH"):
                continue  # takes requests, answers none
            reply = self.handle(request, addr)
            self.sock.sendto(reply.encode(), addr)
            if request.startswith("SCAN") and request == "SCAN":
                self.event("CTRL-EVENT-SCAN-STARTED ")
                self.event("CTRL-EVENT-SCAN-RESULTS ")
            if self.pending_select is not None:
                self.outcome(self.pending_select)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--iface", default="rausb0")
    parser.add_argument("--log", required=True)
    parser.add_argument("--connected", help="a saved network it is connected to at start")
    parser.add_argument("--mute", action="store_true")
    args = parser.parse_args()
    try:
        Supplicant(args).run()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
