"""MKD, RMD, DELE, RNFR/RNTO, SIZE and MDTM with their permission bits, through raw
replies and through curl, lftp and ftplib."""

import ftplib
import os

import oruftp
from oruftp import ServerTest

DENIED = "553 Permission denied.\r\n"
BAD = "501 Error in parameters.\r\n"
MISSING = "550 No such file or directory.\r\n"
# The system's text; 250 is the code standard clients (ftplib) insist on.
DELETED = (b"259 File successfully deleted.\r\n", b"250 File successfully deleted.\r\n")


class FileCommands(ServerTest):
    def setUp(self):
        self.srv = self.make_server()
        self.srv.put("doc.txt", b"0123456789")
        self.srv.put("full/inside.txt", b"x")

    def test_mkd_rmd(self):
        with self.srv.login() as c:
            c.expect("MKD new", "257 MKD command successful.\r\n")
            self.assertTrue(os.path.isdir(self.srv.path("new")))
            self.assertEqual(os.stat(self.srv.path("new")).st_mode & 0o777, 0o755 & ~current_umask())
            c.expect("MKD new", "550 File exists.\r\n")  # exists
            c.expect("MKD /new/deeper", "257 MKD command successful.\r\n")
            c.expect("MKD", BAD)
            c.expect("RMD full", DENIED)                # not empty
            c.expect("RMD missing", DENIED)
            c.expect("RMD doc.txt", DENIED)
            c.expect("RMD new", DENIED)                 # holds deeper
            c.expect("RMD new/deeper", "250 RMD command successful.\r\n")
            c.expect("RMD /new", "250 RMD command successful.\r\n")
            c.expect("RMD /", DENIED)
            c.expect("RMD", BAD)
        self.assertFalse(os.path.exists(self.srv.path("new")))

    def test_dele(self):
        with self.srv.login() as c:
            self.assertIn(c.cmd("DELE doc.txt"), DELETED)
            c.expect("DELE doc.txt", MISSING)           # gone: 550, as clients expect
            c.expect("DELE full", BAD)                  # a directory is not a file
            self.assertIn(c.cmd("DELE /full/inside.txt"), DELETED)
            c.expect("DELE", "422 Too busy to play with you.\r\n")
            self.assertTrue(c.closed())
        self.assertEqual(os.listdir(self.srv.path("full")), [])

    def test_rename(self):
        self.srv.put("other.txt", b"other")
        with self.srv.login() as c:
            c.expect("RNTO x", "503 Bad sequence of commands.\r\n")  # no RNFR before
            c.expect("RNFR doc.txt", "350 Resume request successful.\r\n")
            c.expect("RNTO full/moved.txt", "250 Rename successful.\r\n")
            self.assertEqual(self.srv.read("full/moved.txt"), b"0123456789")
            c.expect("RNTO again.txt", "503 Bad sequence of commands.\r\n")  # RNFR used up
            # Onto an existing entry: needs O, which this account (A) has.
            c.expect("RNFR /full/moved.txt", "350 Resume request successful.\r\n")
            c.expect("RNTO other.txt", "250 Rename successful.\r\n")
            self.assertEqual(self.srv.read("other.txt"), b"0123456789")
            c.expect("RNFR full", "350 Resume request successful.\r\n")
            c.expect("RNTO renamed-dir", "250 Rename successful.\r\n")
            self.assertTrue(os.path.isdir(self.srv.path("renamed-dir")))
            first = c.cmd("RNFR missing.txt")
            if first.startswith(b"350"):
                c.expect("RNTO x.txt", DENIED)
            else:
                self.assertTrue(first.startswith(b"5"), first)
            # A command between RNFR and RNTO is served; RNTO still needs its RNFR right before.
            c.expect("RNFR other.txt", "350 Resume request successful.\r\n")
            c.expect("NOOP", "200 OK.\r\n")
            reply = c.cmd("RNTO late.txt")
            self.assertIn(reply, (b"250 Rename successful.\r\n", b"503 Bad sequence of commands.\r\n"))

    def test_rename_permissions(self):
        srv = self.make_server(perms="DU")
        srv.put("a.txt", b"a")
        srv.put("b.txt", b"b")
        with srv.login() as c:
            c.expect("RNFR a.txt", "350 Resume request successful.\r\n")
            c.expect("RNTO b.txt", DENIED)               # replacing needs O
            c.expect("RNFR a.txt", "350 Resume request successful.\r\n")
            c.expect("RNTO c.txt", "250 Rename successful.\r\n")
        self.assertEqual((srv.read("b.txt"), srv.read("c.txt")), (b"b", b"a"))
        srv = self.make_server(perms="D")
        srv.put("a.txt", b"a")
        with srv.login() as c:
            c.expect("MKD d", DENIED)                    # MKD needs U
            first = c.cmd("RNFR a.txt")
            if first.startswith(b"350"):
                c.expect("RNTO c.txt", DENIED)
            else:
                self.assertEqual(first, DENIED.encode())
            c.expect("RMD /", DENIED)
            c.expect("DELE a.txt", DENIED)               # DELE needs E
        self.assertEqual(sorted(os.listdir(srv.root)), ["a.txt"])

    def test_links_are_deleted_and_renamed_themselves(self):
        # A client sees a link as the file it names; removing or renaming "link.txt" must
        # not remove or rename the other name's file or directory.
        self.srv.put("target.txt", b"target")
        os.symlink("target.txt", self.srv.path("link.txt"))
        os.symlink("full", self.srv.path("dirlink"))
        os.mkdir(self.srv.path("emptydir"))
        os.symlink("emptydir", self.srv.path("emptylink"))
        with self.srv.login() as c:
            self.assertIn(c.cmd("DELE link.txt"), DELETED)
            c.expect("RMD emptylink", DENIED)       # a link is no directory to remove
            c.expect("RNFR dirlink", "350 Resume request successful.\r\n")
            c.expect("RNTO renamed-link", "250 Rename successful.\r\n")
        self.assertFalse(os.path.lexists(self.srv.path("link.txt")))
        self.assertEqual(self.srv.read("target.txt"), b"target")
        self.assertTrue(os.path.islink(self.srv.path("renamed-link")))
        self.assertTrue(os.path.isdir(self.srv.path("full")))
        self.assertFalse(os.path.lexists(self.srv.path("dirlink")))
        self.assertTrue(os.path.isdir(self.srv.path("emptydir")))

    def test_size_mdtm(self):
        stamp = 1700000000  # 2023-11-14 22:13:20 UTC
        os.utime(self.srv.path("doc.txt"), (stamp, stamp))
        with self.srv.login() as c:
            c.expect("SIZE doc.txt", "213 10\r\n")
            c.expect("SIZE /full/inside.txt", "213 1\r\n")
            c.expect("MDTM doc.txt", "213 20231114221320\r\n")
            for command in ("SIZE", "MDTM"):
                with self.subTest(command=command):
                    c.expect(command, BAD)
            for command in ("SIZE missing", "MDTM missing", "SIZE doc.txt trailing"):
                with self.subTest(command=command):
                    c.expect(command, MISSING)

    def test_clients(self):
        url = "ftp://bob:%s@127.0.0.1:%d/" % (oruftp.PASSWORD, self.srv.port)
        r = oruftp.run(["curl", "-sS", "--max-time", "20", "-Q", "MKD made", "-Q", "RNFR doc.txt",
                        "-Q", "RNTO made/doc.txt", "-Q", "DELE full/inside.txt", "-Q", "RMD full",
                        "--list-only", url + "made/"])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, b"doc.txt\n")  # ASCII mode: CR LF became LF
        self.assertFalse(os.path.exists(self.srv.path("full")))
        r = oruftp.lftp(self.srv.port, "mkdir l1; mv made/doc.txt l1/doc2.txt; rm l1/doc2.txt; "
                        "rmdir l1; mkdir l2")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(sorted(os.listdir(self.srv.root)), ["l2", "made"])
        f = self.srv.ftplib()
        f.mkd("py")
        f.rename("py", "py2")
        with self.assertRaises(ftplib.error_perm):
            f.rmd("/")
        f.rmd("py2")
        self.assertEqual(f.sendcmd("MDTM made")[:4], "213 ")
        f.quit()

    def test_ftplib_file_commands(self):
        # ftplib checks the reply codes: delete() takes only 250 or 200.
        f = self.srv.ftplib()
        self.assertEqual(f.size("doc.txt"), 10)
        f.rename("doc.txt", "renamed.txt")
        f.delete("renamed.txt")
        f.quit()
        self.assertFalse(os.path.exists(self.srv.path("renamed.txt")))


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


if __name__ == "__main__":
    oruftp.main()
