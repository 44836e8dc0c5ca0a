#!/usr/bin/python3
"""A real SMTP server for the tests, on aiosmtpd.

Every message it accepts is written to OUT/<n>.json: the envelope, the raw data, whether the
session ran over TLS, who authenticated, and the message as Python's own MIME parser reads it
(decoded headers, addresses with display names, every part decoded). Tests compare that with
what they sent, so our encoder is checked by an independent decoder.
"""
import argparse
import base64
import email
import email.policy
import email.utils
import json
import os
import signal
import ssl
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def describe(data: bytes) -> dict:
    msg = email.message_from_bytes(data, policy=email.policy.default)
    out = {
        "subject": str(msg.get("Subject", "")),
        "date": str(msg.get("Date", "")),
        "message_id": str(msg.get("Message-ID", "")),
        "header_names": [k for k in msg.keys()],
        "from": [],
        "to": [],
        "cc": [],
        "parts": [],
        "defects": [str(d) for d in msg.defects],
    }
    for field in ("from", "to", "cc"):
        header = msg.get(field)
        if header is not None:
            out[field] = [{"name": a.display_name, "addr": a.addr_spec} for a in header.addresses]
    try:
        out["date_valid"] = email.utils.parsedate_to_datetime(out["date"]) is not None
    except (TypeError, ValueError):
        out["date_valid"] = False
    for part in msg.walk():
        if part.is_multipart():
            continue
        payload = part.get_payload(decode=True) or b""
        entry = {
            "content_type": part.get_content_type(),
            "charset": part.get_content_charset() or "",
            "filename": part.get_filename() or "",
            "disposition": part.get_content_disposition() or "",
            "transfer_encoding": str(part.get("Content-Transfer-Encoding", "")),
            "payload_b64": base64.b64encode(payload).decode("ascii"),
        }
        if part.get_content_maintype() == "text":
            entry["text"] = part.get_content()
        out["parts"].append(entry)
    return out


class Recorder:
    def __init__(self, folder, refused_domain, count_only):
        self.folder = folder
        self.refused_domain = refused_domain
        self.count_only = count_only
        self.count = 0
        self.lock = threading.Lock()

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if self.refused_domain and address.lower().endswith("@" + self.refused_domain):
            return "550 5.7.1 Relaying denied"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        with self.lock:
            self.count += 1
            n = self.count
        if self.count_only:
            return "250 OK"
        transport = server.transport
        record = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": list(envelope.rcpt_tos),
            "tls": transport is not None and transport.get_extra_info("ssl_object") is not None,
            "authenticated": bool(session.authenticated),
            "helo": session.host_name or "",
            "raw_b64": base64.b64encode(envelope.original_content or b"").decode("ascii"),
        }
        record.update(describe(envelope.original_content or b""))
        tmp = os.path.join(self.folder, "%05d.tmp" % n)
        with open(tmp, "w", encoding="utf-8") as f:
            json.dump(record, f)
        os.replace(tmp, os.path.join(self.folder, "%05d.json" % n))
        return "250 OK"


class NoEhloSMTP(SMTP):
    async def smtp_EHLO(self, hostname):
        await self.push("502 5.5.1 Command not implemented")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--out", required=True)
    p.add_argument("--mode", choices=["plain", "starttls", "tls"], default="plain")
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--auth", help="user:password required for every mail")
    p.add_argument("--exclude-mech", action="append", default=[])
    p.add_argument("--refuse-domain", default="")
    p.add_argument("--no-ehlo", action="store_true")
    p.add_argument("--count-only", action="store_true")
    a = p.parse_args()

    handler = Recorder(a.out, a.refuse_domain, a.count_only)
    kwargs = {"hostname": "127.0.0.1", "port": a.port, "data_size_limit": 64 * 1024 * 1024}
    context = None
    if a.mode != "plain":
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(a.cert, a.key)
    if a.mode == "starttls":
        kwargs["tls_context"] = context
        kwargs["require_starttls"] = True
    elif a.mode == "tls":
        kwargs["ssl_context"] = context
    if a.auth:
        user, password = a.auth.split(":", 1)

        def authenticator(server, session, envelope, mechanism, auth_data):
            ok = (isinstance(auth_data, LoginPassword)
                  and auth_data.login == user.encode() and auth_data.password == password.encode())
            # handled=False: the server itself answers a failure with 535.
            return AuthResult(success=ok, handled=False)

        kwargs["authenticator"] = authenticator
        kwargs["auth_required"] = True
        # Over TLS the server insists on it; in plain mode the test checks AUTH without TLS.
        kwargs["auth_require_tls"] = a.mode == "starttls"
        kwargs["auth_exclude_mechanism"] = a.exclude_mech

    class Ctl(Controller):
        def factory(self):
            cls = NoEhloSMTP if a.no_ehlo else SMTP
            return cls(self.handler, **self.SMTP_kwargs)

    controller = Ctl(handler, **kwargs)
    controller.start()
    done = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: done.set())
    signal.signal(signal.SIGINT, lambda *_: done.set())
    print("listening", a.port, flush=True)
    done.wait()
    controller.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
