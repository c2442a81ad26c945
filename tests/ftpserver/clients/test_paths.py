"""PWD/CWD/CDUP and the confinement of every path below the login's root:
"..", absolute names, symbolic links out of the root, sibling-prefix directories, and
the SERVERROOT confinement that replaces a process-wide change of root."""

import os
import tempfile

import oruftp
from oruftp import ServerTest

NO_DIR = "550 %s: No such directory.\r\n"
CWD_OK = "250 CWD command successful.\r\n"


def pwd(path):
    return '257 "%s" is current directory.\r\n' % path


class Navigation(ServerTest):
    def setUp(self):
        self.srv = self.make_server()
        os.makedirs(self.srv.path("a", "b"))
        self.srv.put("file.txt", b"file\n")
        os.symlink("a/b", self.srv.path("inner-link"))

    def test_cwd_pwd_cdup(self):
        with self.srv.login() as c:
            c.expect("CWD a", CWD_OK)
            c.expect("PWD", pwd("/a/"))
            c.expect("CWD b", CWD_OK)
            c.expect("PWD", pwd("/a/b/"))
            c.expect("CDUP", CWD_OK)
            c.expect("PWD", pwd("/a/"))
            c.expect("CWD /a/b", CWD_OK)  # absolute: from the login's root
            c.expect("PWD", pwd("/a/b/"))
            c.expect("CWD /", CWD_OK)
            c.expect("PWD", pwd("/"))
            c.expect("CWD a/./b/../b/", CWD_OK)
            c.expect("PWD", pwd("/a/b/"))
            c.expect("CWD inner-link", NO_DIR % "inner-link")  # relative to /a/b/
            c.expect("CWD /inner-link", CWD_OK)  # a link that stays inside is followed
            c.expect("PWD", pwd("/a/b/"))

    def test_cwd_refusals(self):
        with self.srv.login() as c:
            for arg in ("..", "../..", "a/../..", "/..",
                        "missing", "file.txt", "/etc", self.srv.outside):
                with self.subTest(arg=arg):
                    c.expect("CWD " + arg, NO_DIR % arg)
                    c.expect("PWD", pwd("/"))
            c.expect("CWD", "501 Error in parameters.\r\n")
            c.expect("CDUP", NO_DIR % "..")
            c.expect("PWD", pwd("/"))

    def test_deep_directories(self):
        # Deeper than the limits of the current directory (1023) and of a path (4095).
        name = "d" * 200
        fd = os.open(self.srv.root, os.O_RDONLY)
        for _ in range(25):
            os.mkdir(name, dir_fd=fd)
            inner = os.open(name, os.O_RDONLY, dir_fd=fd)
            os.close(fd)
            fd = inner
        os.close(fd)
        with self.srv.login() as c:
            replies = set()
            for _ in range(25):
                replies.add(c.cmd("CWD " + name))
            self.assertIn(CWD_OK.encode(), replies)
            self.assertIn((NO_DIR % name).encode(), replies)
            pwd_reply = c.cmd("PWD")
            self.assertRegex(pwd_reply, rb'^257 "/(d{200}/)+" is current directory\.\r\n$')
            self.assertLessEqual(len(pwd_reply), 1100)
            for command in ("LIST", "NLST", "SIZE x", "MKD x", "DELE x"):
                with self.subTest(command=command):
                    reply = c.cmd(command)
                    self.assertRegex(reply, rb"^[2-5]\d\d ")
            c.expect("CWD /", CWD_OK)
            c.expect("PWD", pwd("/"))


class Escapes(ServerTest):
    """Every command that takes a path refuses one that leaves the root."""

    def setUp(self):
        self.srv = self.make_server()
        srv = self.srv
        self.secret = os.path.join(srv.outside, "secret.txt")
        with open(self.secret, "wb") as f:
            f.write(b"outside secret\n")
        os.mkdir(os.path.join(srv.outside, "dir"))
        # A sibling whose name begins with the root's name must not count as inside.
        self.sibling = srv.root + "evil"
        os.mkdir(self.sibling)
        with open(os.path.join(self.sibling, "loot.txt"), "wb") as f:
            f.write(b"loot\n")
        os.symlink(self.secret, srv.path("link-file"))
        os.symlink(os.path.join(srv.outside, "dir"), srv.path("link-dir"))
        os.symlink("../" + os.path.basename(self.sibling), srv.path("link-sibling"))
        os.mkdir(srv.path("sub"))
        srv.put("sub/inside.txt", b"inside\n")

    def escaping_names(self):
        rel = os.path.relpath(self.secret, self.srv.root)
        return ["../outside/secret.txt", rel, "/../outside/secret.txt", "sub/../../outside/secret.txt",
                "../../../../../../.." + self.secret, "link-file", "link-sibling/loot.txt",
                "/link-file", "sub/../link-file",
                "../" + os.path.basename(self.sibling) + "/loot.txt"]

    def test_reads_refused(self):
        with self.srv.login() as c:
            for name in self.escaping_names():
                with self.subTest(name=name):
                    c.expect("SIZE " + name, "501 Error in parameters.\r\n")
                    c.expect("MDTM " + name, "501 Error in parameters.\r\n")
                    first, data, _ = c.transfer("RETR " + name)
                    self.assertEqual(first, b"501 Error in parameters.\r\n")
                    self.assertEqual(data, b"")
            # The file system's own absolute path is taken from the login's root: not there.
            c.expect("SIZE " + self.secret, "550 No such file or directory.\r\n")
            # Control: the same commands work inside.
            c.expect("SIZE /sub/inside.txt", "213 7\r\n")
            c.expect("CWD sub", CWD_OK)
            c.expect("SIZE ../sub/inside.txt", "213 7\r\n")

    def test_listings_refused(self):
        with self.srv.login() as c:
            for arg in ("..", "../outside", "link-dir", "../*", "/../outside/*.txt", "//etc",
                        "link-sibling", "sub/../.."):
                for verb in ("LIST", "NLST"):
                    with self.subTest(cmd=verb + " " + arg):
                        first, data, _ = c.transfer("%s %s" % (verb, arg))
                        self.assertEqual(first, b"501 Error in parameters.\r\n")
                        self.assertEqual(data, b"")

    def test_writes_refused(self):
        srv = self.srv
        with srv.login() as c:
            for name in ("../outside/new.txt", "/../outside/new.txt", "link-dir/new.txt",
                         "link-sibling/new.txt"):
                with self.subTest(stor=name):
                    first, _, _ = c.transfer("STOR " + name, upload=b"intruder")
                    self.assertTrue(first.startswith(b"5"), first)
            with self.subTest(stor="link-file"):
                # Storing onto a link to an outside file must not write through it.
                first, _, _ = c.transfer("STOR link-file", upload=b"intruder")
                self.assertTrue(first.startswith(b"5"), first)
            for name in ("../outside/newdir", "link-dir/newdir", "/../outside/newdir"):
                with self.subTest(mkd=name):
                    c.expect("MKD " + name, "553 Permission denied.\r\n")
            for name in ("../outside/dir", "link-dir", "/.."):
                with self.subTest(rmd=name):
                    c.expect("RMD " + name, "553 Permission denied.\r\n")
            for name in ("../outside/secret.txt", "link-sibling/loot.txt"):
                with self.subTest(dele=name):
                    c.expect("DELE " + name, "501 Error in parameters.\r\n")
            c.expect("RMD /", "553 Permission denied.\r\n")
            # Renaming out of the root and into it from outside.
            c.expect("RNFR sub/inside.txt", "350 Resume request successful.\r\n")
            c.expect("RNTO ../outside/moved.txt", "553 Permission denied.\r\n")
            first = c.cmd("RNFR ../outside/secret.txt")
            if first.startswith(b"350"):
                c.expect("RNTO stolen.txt", "553 Permission denied.\r\n")
            else:
                self.assertTrue(first.startswith(b"5"), first)
            c.expect("NOOP", "200 OK.\r\n")
        with open(self.secret, "rb") as f:
            self.assertEqual(f.read(), b"outside secret\n")
        self.assertEqual(sorted(os.listdir(srv.outside)), ["dir", "secret.txt"])
        self.assertEqual(os.listdir(os.path.join(srv.outside, "dir")), [])
        self.assertEqual(os.listdir(self.sibling), ["loot.txt"])
        self.assertTrue(os.path.exists(srv.path("sub", "inside.txt")))
        self.assertFalse(os.path.exists(srv.path("stolen.txt")))


class ServerRootConfinement(ServerTest):
    """SERVERROOT without VIRTUAL: sessions see SERVERROOT as "/", as under a change of root,
    yet the process itself keeps its root (no privileges needed)."""

    def setUp(self):
        tmp = tempfile.TemporaryDirectory(prefix="oruftpd-srvroot-")
        self.addCleanup(tmp.cleanup)
        self.base = os.path.realpath(tmp.name)
        self.srvroot = os.path.join(self.base, "srvroot")
        os.makedirs(os.path.join(self.srvroot, "pub"))
        os.makedirs(os.path.join(self.srvroot, "home"))
        with open(os.path.join(self.srvroot, "pub", "f.txt"), "wb") as f:
            f.write(b"pub file\n")
        with open(os.path.join(self.srvroot, "home", "h.txt"), "wb") as f:
            f.write(b"home\n")

    def server(self, account_root, anonymous=False, shared=None):
        users = "user= bob %s %s 5 A\n" % (oruftp.PASSWORD, account_root)
        if anonymous:
            users += "Anonymous=1\n"
        if shared:
            users += "FilePath=%s\n" % shared
        return self.make_server(conf=["SERVERROOT=%s/" % self.srvroot, "CHANGEROOTTYPE=REAL"],
                                virtual=False, users=users)

    def test_account_root_slash_is_serverroot(self):
        srv = self.server("/")
        with srv.login() as c:
            c.expect("PWD", pwd("/"))
            c.expect("SIZE /pub/f.txt", "213 9\r\n")
            c.expect("CWD ..", NO_DIR % "..")
            c.expect("SIZE /etc/passwd", "550 No such file or directory.\r\n")   # the root's own /etc
            c.expect("SIZE ../../../../../../etc/passwd", "501 Error in parameters.\r\n")
            first, data, final = c.transfer("NLST")
            self.assertEqual(first, b"150 Opening data channel for directory list\r\n")
            self.assertEqual(sorted(data.split()), [b"home", b"pub"])
            self.assertEqual(final, b"226 Transfer complete.\r\n")

    def test_account_root_relative_to_serverroot(self):
        srv = self.server("/pub")
        f = srv.ftplib()
        self.assertEqual(f.nlst(), ["f.txt"])
        got = []
        f.retrbinary("RETR f.txt", got.append)
        self.assertEqual(b"".join(got), b"pub file\n")
        f.quit()

    def test_anonymous_home_below_serverroot(self):
        # Anonymous logins have the shared folder as their home, taken below SERVERROOT;
        # without one they have none.
        srv = self.server("/pub", anonymous=True, shared="/home")
        f = srv.ftplib(user="anonymous", password="guest")
        self.assertEqual(f.nlst(), ["h.txt"])
        f.quit()
        srv = self.server("/pub", anonymous=True)
        with srv.ctrl() as c:
            c.expect("USER anonymous", "331 login ok.\r\n")
            c.expect("PASS guest", "530 Home folder not available.\r\n")


if __name__ == "__main__":
    oruftp.main()
