"""A loopback SMTP server for the mail manager's tests.

    smtp_server.py PORT FOLDER

Listens on 127.0.0.1:PORT and writes every mail it accepts to FOLDER as one
file: "X-Env-From:" and "X-Env-Rcpt:" lines, then the mail as received.
Refuses on cue: a recipient holding "refuse" (550), a VRFY of an address
holding "unknown" (550); a mail whose data holds "stall-here" gets no answer.
Prints "ready" once it listens; ends on SIGTERM.
"""
import asyncio
import os
import signal
import sys

from aiosmtpd.controller import Controller


class Recorder:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if "refuse" in address:
            return "550 5.1.1 No such user here"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_VRFY(self, server, session, envelope, address):
        if "unknown" in address:
            return "550 5.1.1 Unknown user"
        return "252 Cannot VRFY user, but will accept message"

    async def handle_DATA(self, server, session, envelope):
        data = envelope.original_content or b""
        if b"stall-here" in data:
            await asyncio.sleep(3600)
        self.count += 1
        name = os.path.join(self.folder, "%d-%06d.eml" % (os.getpid(), self.count))
        with open(name + ".part", "wb") as f:
            f.write(("X-Env-From: %s\r\n" % envelope.mail_from).encode())
            for r in envelope.rcpt_tos:
                f.write(("X-Env-Rcpt: %s\r\n" % r).encode())
            f.write(data)
        os.rename(name + ".part", name)
        return "250 OK"


def main():
    port, folder = int(sys.argv[1]), sys.argv[2]
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM, signal.SIGINT})
    controller = Controller(Recorder(folder), hostname="127.0.0.1", port=port, decode_data=False)
    controller.start()
    print("ready", flush=True)
    signal.sigwait({signal.SIGTERM, signal.SIGINT})
    controller.stop()


if __name__ == "__main__":
    main()
