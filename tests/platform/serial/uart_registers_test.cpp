/*
 * Checks what a program sees through the UART's registers, and how the machine file decides which
 * ports exist and what they are wired to. The first group of tests builds a machine from a text
 * and looks at ports, the BIOS data area or the error thrown. The rest start with COM1 on a
 * scripted line: they act at the far end or write registers, let character times pass, then read
 * back. Many of these reads change state, as LSR, MSR, RBR and sometimes IIR clear what they
 * report, so the order of the expectations is part of each test.
 */
#include <gtest/gtest.h>

#include "tests/platform/serial/serial_fixture.h"

namespace {

using namespace pc;
using namespace serial_test;

TEST(SerialPorts, AbsentUartReadsAllOnesEverywhere) {
  auto m = testing_support::make_machine("[com1]\nuart = none\n");
  for (uint16_t base : {0x3F8, 0x2F8, 0x3E8, 0x2E8})
    for (uint16_t off = 0; off < 8; ++off)
      EXPECT_EQ(inp(static_cast<uint16_t>(base + off)), 0xFF);
}

// Each slot is a word at 0x40:0 plus two per port, and an absent port leaves a zero instead of
// moving the later ones up: COM3 stays at offset 4 although COM2's slot is empty.
TEST(SerialPorts, BiosDataAreaListsPresentPortsAtTheirOwnSlots) {
  auto m = testing_support::make_machine("[com1]\nline = none\n[com3]\nuart = 16450\n");
  EXPECT_EQ(peek(0x40, 0), 0x3F8);
  EXPECT_EQ(peek(0x40, 2), 0);
  EXPECT_EQ(peek(0x40, 4), 0x3E8);
  EXPECT_EQ(peek(0x40, 6), 0);
  ASSERT_NE(find_uart(*m, 3), nullptr);
  EXPECT_EQ(find_uart(*m, 3)->irq(), 4);
  EXPECT_EQ(find_uart(*m, 2), nullptr);
}

TEST(SerialPorts, MachineFileRefusesBadUartAndLineSettings) {
  // The first three are wrong in themselves: an unsupported chip, an unknown scheme, and a TCP
  // address without a port number. The last four are well formed but reach the host, which needs
  // the real clock.
  const char* bad[] = {
      "[com1]\nuart = 16550\n",
      "[com1]\nline = carrier-pigeon\n",
      "[com2]\nline = tcp:127.0.0.1\n",
      "[com1]\nline = tcp:127.0.0.1:9\n",  // virtual clock
      "[com1]\nline = exec:cat\n",
      "[com1]\nline = tty:/dev/null\n",
      "[com1]\nline = ip232:127.0.0.1:9\n",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    EXPECT_THROW(testing_support::make_machine(text), MachineFileError);
  }
}

TEST(SerialPorts, VirtualClockRefusalNamesTheLineKey) {
  try {
    testing_support::make_machine("[com2]\nline = exec:cat\n");
    FAIL();
  } catch (const MachineFileError& e) {
    EXPECT_NE(std::string(e.what()).find("line"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("test.machine"), std::string::npos) << e.what();
  }
}

TEST(SerialPorts, RegisteredSchemeIsBuiltWithPortAndArgument) {
  int seen_port = 0;
  std::string seen_arg;
  // The scheme is the part before the colon, so `testline:abc` under [com2] calls the factory with
  // port 2 and "abc".
  register_line_backend("testline",
                        [&](Machine& m, int port, const MachineFile&, const std::string& arg) {
                          seen_port = port;
                          seen_arg = arg;
                          return std::make_unique<ScriptedLine>(m);
                        });
  auto m = testing_support::make_machine("[com2]\nline = testline:abc\n");
  EXPECT_EQ(seen_port, 2);
  EXPECT_EQ(seen_arg, "abc");
  EXPECT_NE(scripted_line(*m, 2), nullptr);
}

TEST(SerialPorts, UnregisteredSimLineIsACableToNothing) {
  if (line_backend_registered("sim")) GTEST_SKIP() << "a sim line is linked in";
  auto m = testing_support::make_machine();
  ASSERT_NE(find_uart(*m, 1), nullptr);
  // 0x3FE is COM1's MSR; its high four bits are the levels of CTS, DSR, RI and CD, all off with
  // nothing at the other end.
  EXPECT_EQ(inp(0x3FE) & 0xF0, 0);
}

TEST_F(ScriptedCom1, DivisorLatchSitsBehindDlab) {
  set_reg(UART_IER, 0x05);
  set_divisor(0x1234);
  // DLM shares offset 1 with IER. Had DLAB not steered the write, the divisor's high byte 0x12
  // would have replaced the 0x05.
  EXPECT_EQ(reg(UART_IER), 0x05);
  set_reg(UART_LCR, 0x83);
  EXPECT_EQ(reg(UART_DLL), 0x34);
  EXPECT_EQ(reg(UART_DLM), 0x12);
  set_reg(UART_LCR, 0x03);
  EXPECT_EQ(find_uart(*m, 1)->settings().divisor, 0x1234);
}

TEST_F(ScriptedCom1, IirFifoAndReservedBitsReadZeroAndFcrIsIgnored) {
  // FCR is the write side of IIR's offset, so an accepted write would show up as FIFO bits in the
  // next IIR read.
  set_reg(UART_FCR, 0xC7);
  EXPECT_EQ(reg(UART_IIR), IIR_NONE);
  set_reg(UART_IER, 0x0F);
  EXPECT_EQ(reg(UART_IIR) & 0xF8, 0);
}

TEST_F(ScriptedCom1, ScratchRegisterExistsOnlyOn16450) {
  set_reg(UART_SCR, 0x5A);
  EXPECT_EQ(reg(UART_SCR), 0xFF);
  boot("[com1]\nuart = 16450\nline = scripted\n");
  set_reg(UART_SCR, 0x5A);
  EXPECT_EQ(reg(UART_SCR), 0x5A);
}

// Every cause pending at once: IIR names them in priority order as each is
// consumed by its own register read.
TEST_F(ScriptedCom1, IirReportsCausesInPriorityOrder) {
  far->deliver({0x41}, kLineFramingError);
  far->set_status(kLineCd);
  // The byte needs a character time to reach RBR, and its framing error shows in LSR only then.
  wait_ns(kChar1200Ns);
  set_reg(UART_IER, 0x0F);  // enabling THR empty while THR is empty raises it
  EXPECT_EQ(reg(UART_IIR), IIR_RLS);
  // Reading LSR consumes the error cause but not the byte, so IIR moves on to received data next.
  EXPECT_EQ(reg(UART_LSR) & (LSR_FE | LSR_DR), LSR_FE | LSR_DR);
  EXPECT_EQ(reg(UART_IIR), IIR_RDA);
  EXPECT_EQ(reg(UART_RBR), 0x41);
  EXPECT_EQ(reg(UART_IIR), IIR_THRE);  // reading it reports and clears it
  EXPECT_EQ(reg(UART_IIR), IIR_MSR);
  EXPECT_EQ(reg(UART_MSR), MSR_DCD | MSR_DDCD);
  EXPECT_EQ(reg(UART_IIR), IIR_NONE);
}

TEST_F(ScriptedCom1, ThrEmptyStaysPendingWhileAHigherCauseIsReported) {
  far->deliver({0x41});
  wait_ns(kChar1200Ns);
  set_reg(UART_IER, IER_ERBFI | IER_ETBEI);
  EXPECT_EQ(reg(UART_IIR), IIR_RDA);
  // An IIR read clears THR empty only when that is the cause it reports. Reading it twice here
  // shows that naming received data leaves the lower cause pending.
  EXPECT_EQ(reg(UART_IIR), IIR_RDA);
  reg(UART_RBR);
  EXPECT_EQ(reg(UART_IIR), IIR_THRE);
  EXPECT_EQ(reg(UART_IIR), IIR_NONE);
}

TEST_F(ScriptedCom1, WritingThrClearsThrEmptyUntilTheByteMovesOn) {
  set_reg(UART_THR, 'a');  // straight into the idle shift register
  set_reg(UART_IER, IER_ETBEI);
  EXPECT_EQ(reg(UART_IIR), IIR_THRE);
  set_reg(UART_THR, 'b');  // waits in THR behind 'a'
  EXPECT_EQ(reg(UART_IIR), IIR_NONE);
  EXPECT_EQ(reg(UART_LSR) & (LSR_THRE | LSR_TEMT), 0);
  // After one character time 'a' is out and 'b' moves to the shift register: THR is empty again,
  // but TEMT stays off until 'b' has gone too.
  wait_ns(kChar1200Ns);
  EXPECT_EQ(reg(UART_IIR), IIR_THRE);
  EXPECT_EQ(reg(UART_LSR) & (LSR_THRE | LSR_TEMT), LSR_THRE);
  wait_ns(kChar1200Ns);
  EXPECT_EQ(reg(UART_LSR) & (LSR_THRE | LSR_TEMT), LSR_THRE | LSR_TEMT);
  EXPECT_EQ(far->sent_text(), "ab");
}

TEST_F(ScriptedCom1, LineErrorsAreClearedByReadingLsrButDataReadyStays) {
  struct Case {
    uint8_t faults, lsr_bits;
  } cases[] = {{kLineParityError, LSR_PE},
               {kLineFramingError, LSR_FE},
               {kLineOverrun, LSR_OE},
               {kLineBreak | kLineFramingError, LSR_BI | LSR_FE}};
  for (const Case& c : cases) {
    far->deliver({0x55}, c.faults);
    wait_ns(kChar1200Ns);
    EXPECT_EQ(reg(UART_LSR), LSR_DR | LSR_THRE | LSR_TEMT | c.lsr_bits);
    EXPECT_EQ(reg(UART_LSR), LSR_DR | LSR_THRE | LSR_TEMT);
    // Emptying RBR also keeps the next case's byte from overrunning this one, which would add
    // LSR_OE to the bits expected.
    reg(UART_RBR);
    EXPECT_EQ(reg(UART_LSR), LSR_THRE | LSR_TEMT);
  }
}

TEST_F(ScriptedCom1, ByteArrivingOverAnUnreadOneSetsOverrunAndReplacesIt) {
  far->deliver("xy");
  // 'x' enters RBR after the first character time and 'y' after the second, with no read in
  // between.
  wait_ns(2 * kChar1200Ns);
  EXPECT_EQ(reg(UART_LSR) & (LSR_OE | LSR_DR), LSR_OE | LSR_DR);
  EXPECT_EQ(reg(UART_RBR), 'y');
}

TEST_F(ScriptedCom1, MsrDeltasFollowTheLinesAndClearOnRead) {
  far->set_status(kLineCd | kLineCts | kLineRi);
  // RI has come on as well, yet sets no delta bit: TERI marks only its trailing edge, which the
  // next change produces.
  EXPECT_EQ(reg(UART_MSR), MSR_DCD | MSR_CTS | MSR_RI | MSR_DDCD | MSR_DCTS);
  EXPECT_EQ(reg(UART_MSR), MSR_DCD | MSR_CTS | MSR_RI);
  far->set_status(kLineCd | kLineDsr);  // RI's trailing edge, DSR up, CTS down
  // CD was on before and after, so MSR_DDCD is absent while DSR and CTS, which both changed,
  // report theirs.
  EXPECT_EQ(reg(UART_MSR), MSR_DCD | MSR_DSR | MSR_TERI | MSR_DDSR | MSR_DCTS);
  far->set_status(0);
  EXPECT_EQ(reg(UART_MSR), MSR_DDCD | MSR_DDSR);
}

TEST_F(ScriptedCom1, Out2GatesTheInterruptOntoTheBus) {
  auto irq4_requested = [&] { return (m->pic().irr(0) & 0x10) != 0; };
  outp(0x21, static_cast<uint8_t>(inp(0x21) | 0x10));  // masked: the request stays in IRR
  set_reg(UART_IER, IER_ERBFI);
  far->deliver({0x41});
  wait_ns(kChar1200Ns);
  EXPECT_FALSE(irq4_requested());
  set_reg(UART_MCR, MCR_OUT2);
  EXPECT_TRUE(irq4_requested());
  // Taking the byte removes the only enabled cause, and the request is withdrawn from the IRR with
  // it.
  reg(UART_RBR);
  EXPECT_FALSE(irq4_requested());
}

TEST_F(ScriptedCom1, LoopbackReturnsBytesAndOutputsAndHidesThemFromTheLine) {
  set_reg(UART_MCR, MCR_LOOP | MCR_DTR | MCR_OUT2);
  // In loopback the modem outputs feed the modem inputs: DTR shows as DSR and OUT2 as CD. RTS and
  // OUT1 are not set, so CTS and RI stay off.
  EXPECT_EQ(reg(UART_MSR) & 0xF0, MSR_DSR | MSR_DCD);
  set_reg(UART_THR, 0x7E);
  wait_ns(kChar1200Ns);
  EXPECT_EQ(reg(UART_LSR) & LSR_DR, LSR_DR);
  EXPECT_EQ(reg(UART_RBR), 0x7E);
  EXPECT_TRUE(far->sent().empty());
  // MCR still has DTR set, but the line sees it off for as long as loopback lasts.
  EXPECT_FALSE(find_uart(*m, 1)->control_lines().dtr);
}

TEST_F(ScriptedCom1, ControlLinesAndBreakReachTheLine) {
  set_reg(UART_MCR, MCR_DTR | MCR_RTS);
  // 0x43 is 8N1 plus the break bit, and the next write takes the break away while leaving the
  // format alone.
  set_reg(UART_LCR, 0x43);
  set_reg(UART_LCR, 0x03);
  set_reg(UART_MCR, 0);
  ASSERT_GE(far->control_history().size(), 4u);
  auto h = far->control_history();
  // Booting may already have put entries in the history, so only the last four, one for each write
  // above, are compared.
  auto tail = std::vector<ControlLines>(h.end() - 4, h.end());
  EXPECT_EQ(tail[0], (ControlLines{.dtr = true, .rts = true, .brk = false}));
  EXPECT_EQ(tail[1], (ControlLines{.dtr = true, .rts = true, .brk = true}));
  EXPECT_EQ(tail[2], (ControlLines{.dtr = true, .rts = true, .brk = false}));
  EXPECT_EQ(tail[3], ControlLines{});
}

}  // namespace
