"""ejabberd of the test's own as the MQTT broker: one node, or a cluster of nodes on this machine.

Each node runs the documented configuration (packaging/examples/ejabberd/ejabberd.yml) with its
listener on a free loopback port, its own folders and Erlang node name, beside a private epmd: nothing
is shared with a system ejabberd. Clients log in as a registered node-manager account (ejabberd takes
no empty password). Every program runs in a process group of its own, started by a guard (this file
run with --guard), which kills the group when the test's end of its pipe closes: nothing outlives
the test, even when it dies.
"""

import ctypes
import os
import pwd
import secrets
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from zloopback import Failure, accepts, free_port, wait_until

EJABBERDCTL = "/usr/sbin/ejabberdctl"
EPMD = "/usr/bin/epmd"
RUN_AS = "ejabberd"  # ejabberdctl switches to it when run as root; the guard does, in the group
USER = "Test-NM"  # the example configuration treats accounts ending in "-NM" as node managers
PASSWORD = "test-secret"
DOCUMENTED_LISTENER = "port: 1883\n"
START_TIMEOUT = 60.0
PR_SET_CHILD_SUBREAPER = 36
CTL_TIMEOUT = 30.0


def available():
    """Whether ejabberd is installed and this process may run it (as root, or as its user)."""
    if not (os.access(EJABBERDCTL, os.X_OK) and os.access(EPMD, os.X_OK)):
        return False
    return os.geteuid() == 0 or pwd.getpwuid(os.geteuid()).pw_name == RUN_AS


def _owned(path):
    if os.geteuid() == 0:
        entry = pwd.getpwnam(RUN_AS)
        os.chown(path, entry.pw_uid, entry.pw_gid)


class _GroupProcess:
    """A program in a process group of its own, started by its guard; kill() ends the whole group."""

    def __init__(self, args, log_path, cwd, env):
        self.guard = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--guard", log_path, cwd, *args],
                                      stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, env=env,
                                      process_group=0)

    def running(self):
        return self.guard.poll() is None

    def wait(self, timeout):
        """The program's exit code, or None when it still runs at the timeout."""
        try:
            return self.guard.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def kill(self):
        """The guard kills the group, reaps it and ends."""
        self.guard.stdin.close()
        self.guard.wait()


class EjabberdCluster:
    """Nodes ejabberd1@localhost, ejabberd2@localhost, ... in one cluster, each on its own port."""

    def __init__(self, template, nodes=1, users=((USER, PASSWORD),)):
        # A folder of its own, which the ejabberd user may enter.
        self.folder = tempfile.mkdtemp(prefix="zejabberd-")
        os.chmod(self.folder, 0o755)
        self.template = template
        self.users = list(users)
        self.epmd_port = free_port()
        self.ports = [free_port() for _ in range(nodes)]
        self.nodes = [None] * nodes
        self.epmd = None

    def node_name(self, node):
        return f"ejabberd{node + 1}@localhost"

    def node_folder(self, node):
        return os.path.join(self.folder, f"node{node + 1}")

    def url(self, node, user=USER, password=PASSWORD):
        return f"mqtt://{user}:{password}@127.0.0.1:{self.ports[node]}"

    def client_options(self, node, user=USER, password=PASSWORD):
        """What mosquitto's clients need to reach the node: port and credentials."""
        return ["-p", str(self.ports[node]), "-u", user, "-P", password]

    def log(self, node):
        with open(os.path.join(self.node_folder(node), "console.log"), encoding="utf-8", errors="replace") as log:
            return log.read()

    def _environment(self):
        env = dict(os.environ)
        env.update(HOME=os.path.join(self.folder, "home"), ERL_EPMD_PORT=str(self.epmd_port),
                   ERL_EPMD_ADDRESS="127.0.0.1")
        return env

    def _prepare(self):
        home = os.path.join(self.folder, "home")
        os.makedirs(home, exist_ok=True)
        _owned(self.folder)
        _owned(home)
        cookie = os.path.join(home, ".erlang.cookie")
        with open(cookie, "w", encoding="ascii") as file:
            file.write("ZTEST" + secrets.token_hex(16))
        os.chmod(cookie, 0o400)
        _owned(cookie)
        with open(self.template, encoding="utf-8") as file:
            template = file.read()
        if DOCUMENTED_LISTENER not in template:
            raise Failure(f"{self.template} holds no listener on {DOCUMENTED_LISTENER.strip()}")
        for node, port in enumerate(self.ports):
            folder = self.node_folder(node)
            files = {
                "conf/ejabberd.yml": template.replace(DOCUMENTED_LISTENER, f"port: {port}\n", 1),
                # Without a file of its own, ejabberdctl reads Debian's, which names another node
                # and configuration; the distribution port listens on the loopback interface only.
                "conf/ejabberdctl.cfg": f"ERLANG_NODE={self.node_name(node)}\n"
                                        "ERL_OPTIONS=\"-kernel inet_dist_use_interface {127,0,0,1}\"\n"
                                        "EJABBERD_BYPASS_WARNINGS=true\n",
                "conf/inetrc": "",
            }
            for sub in ("", "conf", "logs", "spool"):
                os.makedirs(os.path.join(folder, sub), exist_ok=True)
                _owned(os.path.join(folder, sub))
            for name, text in files.items():
                with open(os.path.join(folder, name), "w", encoding="utf-8") as file:
                    file.write(text)
                _owned(os.path.join(folder, name))

    def _ctl_args(self, node, *command):
        conf = os.path.join(self.node_folder(node), "conf")
        return [EJABBERDCTL, "--config-dir", conf, "--config", os.path.join(conf, "ejabberd.yml"),
                "--ctl-config", os.path.join(conf, "ejabberdctl.cfg"),
                "--logs", os.path.join(self.node_folder(node), "logs"),
                "--spool", os.path.join(self.node_folder(node), "spool"), *command]

    def ctl(self, node, *command):
        """Runs an ejabberdctl command against the node; raises Failure with its output when it fails."""
        log_path = os.path.join(self.node_folder(node), "ctl.log")
        if os.path.exists(log_path):
            os.remove(log_path)
        process = _GroupProcess(self._ctl_args(node, *command), log_path,
                                os.path.join(self.node_folder(node), "spool"), self._environment())
        code = process.wait(CTL_TIMEOUT)
        process.kill()
        if code != 0:
            with open(log_path, encoding="utf-8", errors="replace") as log:
                raise Failure(f"ejabberdctl {' '.join(command)} on {self.node_name(node)}: {code}\n{log.read()}")

    def _wait_accepting(self, node):
        process = self.nodes[node]
        if not wait_until(lambda: not process.running() or accepts(self.ports[node]), START_TIMEOUT) \
                or not process.running():
            raise Failure(f"{self.node_name(node)} did not accept MQTT connections on port {self.ports[node]}:\n"
                          + self.log(node))

    def _launch(self, node):
        folder = self.node_folder(node)
        self.nodes[node] = _GroupProcess(self._ctl_args(node, "foreground"), os.path.join(folder, "console.log"),
                                         os.path.join(folder, "spool"), self._environment())

    def start(self):
        """epmd, every node, the accounts (on the first node, while the others boot), the cluster."""
        self._prepare()
        self.epmd = _GroupProcess([EPMD, "-port", str(self.epmd_port), "-address", "127.0.0.1"],
                                  os.path.join(self.folder, "epmd.log"), self.folder, self._environment())
        if not wait_until(lambda: accepts(self.epmd_port), 10):
            raise Failure("epmd did not start")
        for node in range(len(self.nodes)):
            self._launch(node)
        self._wait_accepting(0)
        for user, password in self.users:
            self.ctl(0, "register", user, "localhost", password)
        for node in range(1, len(self.nodes)):
            self._wait_accepting(node)
            self.ctl(node, "join_cluster", self.node_name(0))
            self._wait_accepting(node)

    def kill_node(self, node):
        """SIGKILL to the node's Erlang VM and all it started."""
        if self.nodes[node] is not None:
            self.nodes[node].kill()
            self.nodes[node] = None
            wait_until(lambda: not accepts(self.ports[node]), 5)

    def start_node(self, node):
        """Starts a killed node again on its port, folders and data; it rejoins the cluster by itself."""
        self._launch(node)
        self._wait_accepting(node)

    def close(self, keep=False):
        """Stops everything; the folder with the nodes' logs stays when asked to keep it."""
        for node in range(len(self.nodes)):
            self.kill_node(node)
        if self.epmd is not None:
            self.epmd.kill()
            self.epmd = None
        if not keep:
            shutil.rmtree(self.folder, ignore_errors=True)


def _end_group(group, code):
    """Kills the program's group and reaps what it leaves, then ends the guard with the code."""
    try:
        os.killpg(group, signal.SIGKILL)
    except ProcessLookupError:
        pass
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        try:
            if os.waitpid(-1, os.WNOHANG) == (0, 0):
                time.sleep(0.01)
        except ChildProcessError:
            break
    return code


def _guard(log_path, cwd, args):
    """Runs the program in a group of its own, and kills that group once the owner's pipe closes.

    The guard is the subreaper of what the program starts, so that no killed process stays a zombie
    of a container's init that reaps nothing."""
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    user = pwd.getpwnam(RUN_AS) if os.geteuid() == 0 else None
    with open(log_path, "ab") as log:
        program = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT, cwd=cwd,
                                   user=user.pw_uid if user else None, group=user.pw_gid if user else None,
                                   extra_groups=[] if user else None, process_group=0)
    exited = os.pidfd_open(program.pid)
    while True:
        ready, _, _ = select.select([sys.stdin.fileno(), exited], [], [])
        if sys.stdin.fileno() in ready and not os.read(sys.stdin.fileno(), 1):
            return _end_group(program.pid, 128 + signal.SIGKILL)
        if exited in ready:
            code = program.wait()
            return _end_group(program.pid, code if code >= 0 else 128 - code)


if __name__ == "__main__" and len(sys.argv) > 3 and sys.argv[1] == "--guard":
    sys.exit(_guard(sys.argv[2], sys.argv[3], sys.argv[4:]))
