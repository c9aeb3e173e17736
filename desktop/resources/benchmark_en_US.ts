<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
<context>
    <name>AboutDialog</name>
    <message>
        <source>关于我们</source>
        <translation>About us</translation>
    </message>
    <message>
        <source>沃力克AI大模型评测</source>
        <translation>ZYNTRA LLM Benchmark</translation>
    </message>
    <message>
        <source>当前版本:</source>
        <translation>Current version:</translation>
    </message>
    <message>
        <source>使用猎户星空大模型 网信算备 110107894161401240013 号
使用通义千问大模型 网信算备 330110507206401230035 号</source>
        <translation>Uses the OrionStar model, filing no. 110107894161401240013
Uses the QianWen model, filing no. 330110507206401230035</translation>
    </message>
    <message>
        <source>沃力克官网</source>
        <translation>VORLIX website</translation>
    </message>
    <message>
        <source>用户协议</source>
        <translation>User agreement</translation>
    </message>
    <message>
        <source>隐私政策</source>
        <translation>Privacy policy</translation>
    </message>
    <message>
        <source>Copyright © 沃力克科技 版权所有</source>
        <translation>Copyright © VORLIX Technology. All rights reserved.</translation>
    </message>
</context>
<context>
    <name>BenchHandler</name>
    <message>
        <source>正在测试GPU</source>
        <translation>Testing the GPU</translation>
    </message>
    <message>
        <source>正在测试CPU</source>
        <translation>Testing the CPU</translation>
    </message>
    <message>
        <source>正在估算剩余时间…</source>
        <translation>Estimating the time left…</translation>
    </message>
    <message>
        <source>剩余约 %1 分 %2 秒</source>
        <translation>About %1 min %2 s left</translation>
    </message>
    <message>
        <source>剩余约 %1 秒</source>
        <translation>About %1 s left</translation>
    </message>
    <message>
        <source>即将完成</source>
        <translation>Almost done</translation>
    </message>
    <message>
        <source>测试已停止</source>
        <translation>Test stopped</translation>
    </message>
    <message>
        <source>长文档</source>
        <translation>long document</translation>
    </message>
    <message>
        <source>长回答</source>
        <translation>long answer</translation>
    </message>
    <message>
        <source>多路并发</source>
        <translation>several at once</translation>
    </message>
    <message>
        <source>正在进行GPU扩展测试：%1</source>
        <translation>Extended test on the GPU: %1</translation>
    </message>
    <message>
        <source>正在进行CPU扩展测试：%1</source>
        <translation>Extended test on the CPU: %1</translation>
    </message>
    <message>
        <source>正在测试GPU（由 %1 计算）</source>
        <translation>Testing the GPU (computed by %1)</translation>
    </message>
    <message>
        <source>扩展测试不计入得分</source>
        <translation>Extended tests are not part of the score</translation>
    </message>
</context>
<context>
    <name>ContactDialog</name>
    <message>
        <source>联系我们</source>
        <translation>Contact us</translation>
    </message>
    <message>
        <source>沃力克AI大模型评测官方交流群</source>
        <translation>Official ZYNTRA LLM Benchmark community</translation>
    </message>
    <message>
        <source>QQ交流群：</source>
        <translation>QQ group: </translation>
    </message>
    <message>
        <source>二维码：%1</source>
        <translation>QR code: %1</translation>
    </message>
</context>
<context>
    <name>DialogFrame</name>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>DownloadHandler</name>
    <message>
        <source>正在下载大模型资源包...</source>
        <translation>Downloading the model package...</translation>
    </message>
    <message>
        <source>剩余时间：%1</source>
        <translation>Time left: %1</translation>
    </message>
    <message>
        <source>正在较验文件...</source>
        <translation>Verifying the file...</translation>
    </message>
    <message>
        <source>已暂停下载</source>
        <translation>Download paused</translation>
    </message>
    <message>
        <source>约占用%1空间</source>
        <translation>About %1 of disk space</translation>
    </message>
    <message>
        <source>模型文件已存在</source>
        <translation>A model file is already there</translation>
    </message>
    <message>
        <source>“%1”（%2）已在模型文件夹中，但不是校验通过的模型文件。替换它吗？</source>
        <translation>"%1" (%2) is in the models folder but is not a verified model file. Replace it?</translation>
    </message>
    <message>
        <source>替换：下载校验通过后才会替换该文件。保留：该文件改名为“%1”后再下载。</source>
        <translation>Replace: the file is replaced only once the download has passed its check. Keep: the file is renamed to "%1" and then the model is downloaded.</translation>
    </message>
    <message>
        <source>替换</source>
        <translation>Replace</translation>
    </message>
    <message>
        <source>保留并下载</source>
        <translation>Keep it and download</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>取消下载</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>取消下载并删除已下载的 %1（%2）吗？</source>
        <translation>Cancel the download and delete what has arrived of %1 (%2)?</translation>
    </message>
    <message>
        <source>继续下载</source>
        <translation>Continue download</translation>
    </message>
    <message>
        <source>该模型还没有下载来源</source>
        <translation>This model has no source yet</translation>
    </message>
    <message>
        <source>可以点“下载慢/无法下载？”查看手动获取的方法</source>
        <translation>See "Slow or failing download?" for how to get it by hand</translation>
    </message>
    <message>
        <source>重新下载</source>
        <translation>Download again</translation>
    </message>
    <message>
        <source>文件校验失败</source>
        <translation>The file failed its check</translation>
    </message>
    <message>
        <source>%1 不符，下载的文件已删除</source>
        <translation>%1 mismatch: the download was deleted</translation>
    </message>
    <message>
        <source>下载的文件不是该模型，已删除</source>
        <translation>The download is not this model: it was deleted</translation>
    </message>
    <message>
        <source>下载失败</source>
        <translation>Download failed</translation>
    </message>
    <message>
        <source>请检查网络连接或存储空间</source>
        <translation>Please check the network connection or the free disk space</translation>
    </message>
</context>
<context>
    <name>ExitConfirmDialog</name>
    <message>
        <source>沃力克AI大模型评测</source>
        <translation>ZYNTRA LLM Benchmark</translation>
    </message>
    <message>
        <source>正在测试，退出应用则停止测试，请确认是否退出？</source>
        <translation>A test is running. Quitting stops the test. Quit anyway?</translation>
    </message>
    <message>
        <source>大模型资源包下载中，退出应用将停止下载
（下次启动可继续），请确认是否退出？</source>
        <translation>A model package is downloading. Quitting stops the download
(it continues at the next start). Quit anyway?</translation>
    </message>
    <message>
        <source>是</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>否</source>
        <translation>No</translation>
    </message>
    <message>
        <source>确定删除所选的测试记录吗？删除后无法恢复。</source>
        <translation>Delete the selected test runs? This cannot be undone.</translation>
    </message>
    <message>
        <source>确定停止测试吗？本次测试的结果不会保存。</source>
        <translation>Stop the test? Nothing of this run is kept.</translation>
    </message>
</context>
<context>
    <name>HistoryCharts</name>
    <message>
        <source>各设备分数变化</source>
        <translation>Score of each device over time</translation>
    </message>
    <message>
        <source>生成</source>
        <translation>gen.</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>prompt</translation>
    </message>
    <message>
        <source>生成与提示速度对比（较快一次 = 100%）</source>
        <translation>Rates compared (faster run = 100%)</translation>
    </message>
    <message>
        <source>提示长度（tokens）</source>
        <translation>prompt length (tokens)</translation>
    </message>
    <message>
        <source>同时生成的路数</source>
        <translation>answers generated at once</translation>
    </message>
    <message>
        <source>首字时间（秒）</source>
        <translation>First token (s)</translation>
    </message>
    <message>
        <source>总生成速度（t/s）</source>
        <translation>All answers together (t/s)</translation>
    </message>
</context>
<context>
    <name>HistoryListModel</name>
    <message>
        <source>通义千问 7B</source>
        <translation>QianWen 7B</translation>
    </message>
    <message>
        <source>猎户星空 14B</source>
        <translation>OrionStar 14B</translation>
    </message>
    <message>
        <source>日期</source>
        <translation>Date</translation>
    </message>
    <message>
        <source>模型</source>
        <translation>Model</translation>
    </message>
    <message>
        <source>设备</source>
        <translation>Devices</translation>
    </message>
    <message>
        <source>总分</source>
        <translation>Score</translation>
    </message>
    <message>
        <source>GPU 分数 · 生成速度</source>
        <translation>GPU score · generation</translation>
    </message>
    <message>
        <source>CPU 分数 · 生成速度</source>
        <translation>CPU score · generation</translation>
    </message>
    <message>
        <source>未知文件</source>
        <translation>unknown file</translation>
    </message>
    <message>
        <source>%1（自定义模型）</source>
        <translation>%1 (custom model)</translation>
    </message>
    <message>
        <source>次数</source>
        <translation>Passes</translation>
    </message>
</context>
<context>
    <name>HistoryPage</name>
    <message>
        <source>历史记录</source>
        <translation>History</translation>
    </message>
    <message>
        <source>导出 CSV</source>
        <translation>Export CSV</translation>
    </message>
    <message>
        <source>导出图表</source>
        <translation>Export chart</translation>
    </message>
    <message>
        <source>暂无历史记录
完成一次测试后，结果会保存在这里</source>
        <translation>No test runs yet
Finished tests are kept here</translation>
    </message>
    <message>
        <source>查看结果</source>
        <translation>Show result</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>返回</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>只有一次测试：再测一次即可看到分数的变化。单击一行可查看该次结果。</source>
        <translation>Only one test so far: test again to see how the score changes. Click a row to see that result.</translation>
    </message>
    <message>
        <source>单击选择一次测试查看结果；再选一次，即可并排对比两次测试。</source>
        <translation>Click a test to see its result; choose a second one to compare the two side by side.</translation>
    </message>
    <message>
        <source>项目</source>
        <translation>Figure</translation>
    </message>
    <message>
        <source>较早</source>
        <translation>Earlier</translation>
    </message>
    <message>
        <source>较新</source>
        <translation>Later</translation>
    </message>
    <message>
        <source>变化</source>
        <translation>Change</translation>
    </message>
    <message>
        <source>对比 %1 与 %2：变化以较早的一次为基准，蓝色为更好，红色为更差。</source>
        <translation>Comparing %1 with %2: changes are relative to the earlier run; blue is better, red is worse.</translation>
    </message>
    <message>
        <source>图表无法生成</source>
        <translation>The chart could not be drawn</translation>
    </message>
    <message>
        <source>已导出：%1</source>
        <translation>Exported: %1</translation>
    </message>
    <message>
        <source>导出失败：%1</source>
        <translation>Export failed: %1</translation>
    </message>
    <message>
        <source>更快</source>
        <translation>faster</translation>
    </message>
    <message>
        <source>更慢</source>
        <translation>slower</translation>
    </message>
    <message>
        <source>未见差异</source>
        <translation>no difference shown</translation>
    </message>
    <message>
        <source>各一次：无法判断</source>
        <translation>one run each: cannot tell</translation>
    </message>
    <message>
        <source>次数太少：无法判断</source>
        <translation>too few runs: cannot tell</translation>
    </message>
    <message>
        <source>在本机波动内</source>
        <translation>within noise</translation>
    </message>
    <message>
        <source>本机自身速度波动 %1 %，低于约 %2 % 的差异无法区分</source>
        <translation>This machine's own speed varies by %1 %; differences below ~%2 % cannot be told apart</translation>
    </message>
</context>
<context>
    <name>HomeHandler</name>
    <message>
        <source> (不支持)</source>
        <translation> (not supported)</translation>
    </message>
    <message>
        <source>预计占用%1空间</source>
        <translation>Needs about %1 of disk space</translation>
    </message>
    <message>
        <source>(推荐)</source>
        <translation>(recommended)</translation>
    </message>
    <message>
        <source>(不支持)</source>
        <translation>(not supported)</translation>
    </message>
    <message>
        <source>猎户星空大模型</source>
        <translation>OrionStar</translation>
    </message>
    <message>
        <source>通义千问大模型</source>
        <translation>QianWen</translation>
    </message>
    <message>
        <source>%1（自定义模型）</source>
        <translation>%1 (custom model)</translation>
    </message>
    <message>
        <source>；</source>
        <translation>; </translation>
    </message>
    <message>
        <source>为什么不支持 GPU</source>
        <translation>Why the GPU is not supported</translation>
    </message>
    <message>
        <source>为什么不支持 CPU</source>
        <translation>Why the CPU is not supported</translation>
    </message>
    <message>
        <source>继续下载</source>
        <translation>Continue download</translation>
    </message>
    <message>
        <source>开始下载</source>
        <translation>Download</translation>
    </message>
    <message>
        <source>正在校验模型文件…</source>
        <translation>Checking the model file…</translation>
    </message>
    <message>
        <source>%1 不是该模型的文件：%2 应为 %3，实为 %4</source>
        <translation>%1 is not this model's file: its %2 should be %3 and is %4</translation>
    </message>
    <message>
        <source>无法确认 %1 是该模型的文件：没有可以核对的摘要</source>
        <translation>%1 cannot be confirmed as this model's file: there is no digest to check it against</translation>
    </message>
    <message>
        <source>%1 不是 GGUF 模型文件</source>
        <translation>%1 is not a GGUF model file</translation>
    </message>
    <message>
        <source>无法读取 %1</source>
        <translation>%1 cannot be read</translation>
    </message>
    <message>
        <source>。文件未作改动，可重新下载替换。</source>
        <translation>. The file was left as it is; downloading again can replace it.</translation>
    </message>
    <message>
        <source>重新下载</source>
        <translation>Download again</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>沃力克AI大模型评测</source>
        <translation>ZYNTRA LLM Benchmark</translation>
    </message>
    <message>
        <source>本地大模型性能评测</source>
        <translation>Local AI model benchmark</translation>
    </message>
    <message>
        <source>测一测您的电脑运行AI大模型的速度与质量</source>
        <translation>How fast and how well does your PC run a large language model?</translation>
    </message>
    <message>
        <source>开始测试</source>
        <translation>Start test</translation>
    </message>
    <message>
        <source>开始下载</source>
        <translation>Download</translation>
    </message>
    <message>
        <source>选择测试设备</source>
        <translation>Choose the devices to test</translation>
    </message>
    <message>
        <source>  GPU </source>
        <translation>  GPU </translation>
    </message>
    <message>
        <source>(不支持)</source>
        <translation>(not supported)</translation>
    </message>
    <message>
        <source>  CPU </source>
        <translation>  CPU </translation>
    </message>
    <message>
        <source>返回首页</source>
        <translation>Home</translation>
    </message>
    <message>
        <source>正在检测内存资源...</source>
        <translation>Checking memory resources...</translation>
    </message>
    <message>
        <source>停止检测</source>
        <translation>Stop check</translation>
    </message>
    <message>
        <source>内存不足，无法进行测试</source>
        <translation>Not enough memory to run the test</translation>
    </message>
    <message>
        <source>由于AI性能评测对内存资源的需求较高，为确保测试的准确性和稳定性，
请关闭不必要的后台应用程序以释放内存，或重启电脑清理临时内存占用。</source>
        <translation>The AI benchmark needs a lot of memory. For accurate and stable results,
please close background applications to free memory, or restart the PC.</translation>
    </message>
    <message>
        <source>+新建会话</source>
        <translation>+ New chat</translation>
    </message>
    <message>
        <source>猎户星空大模型</source>
        <translation>OrionStar</translation>
    </message>
    <message>
        <source>正在测试GPU</source>
        <translation>Testing the GPU</translation>
    </message>
    <message>
        <source>36%</source>
        <translation>36%</translation>
    </message>
    <message>
        <source>停止测试</source>
        <translation>Stop test</translation>
    </message>
    <message>
        <source>暂无结果</source>
        <translation>No result</translation>
    </message>
    <message>
        <source>*测试说明</source>
        <translation>*About the test</translation>
    </message>
    <message>
        <source>重新测试</source>
        <translation>Test again</translation>
    </message>
    <message>
        <source>返回</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>下载大模型资源包</source>
        <translation>Download model package</translation>
    </message>
    <message>
        <source>通义千问大模型（推荐）</source>
        <translation>QianWen model (recommended)</translation>
    </message>
    <message>
        <source>约占用8,.8G空间</source>
        <translation>About 8.8G of disk space</translation>
    </message>
    <message>
        <source>猎户星空大模型（推荐）</source>
        <translation>OrionStar model (recommended)</translation>
    </message>
    <message>
        <source>下载慢/无法下载？</source>
        <translation>Slow or failing download?</translation>
    </message>
    <message>
        <source>正在下载大模型资源包...</source>
        <translation>Downloading the model package...</translation>
    </message>
    <message>
        <source>暂停下载</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>继续下载</source>
        <translation>Continue download</translation>
    </message>
    <message>
        <source>下载失败</source>
        <translation>Download failed</translation>
    </message>
    <message>
        <source>请检查网络连接或存储空间</source>
        <translation>Please check the network connection or the free disk space</translation>
    </message>
    <message>
        <source>重新下载</source>
        <translation>Download again</translation>
    </message>
    <message>
        <source>下载完成</source>
        <translation>Download complete</translation>
    </message>
    <message>
        <source>很抱歉，您的硬件配置无法进行测试！</source>
        <translation>Sorry, your hardware cannot run this test!</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>沃力克AI大模型评测 (Beta版)</source>
        <translation>ZYNTRA LLM Benchmark (Beta)</translation>
    </message>
    <message>
        <source>关于GPU-AI测试</source>
        <translation>About the GPU AI test</translation>
    </message>
    <message>
        <source>GPU-AI测试在显卡上运行大模型，依次回答一组固定的评测题目，综合加载时间、生成速度和回答质量给出GPU得分。</source>
        <translation>The GPU AI test runs the model on the graphics card through a fixed set of benchmark questions; load time, generation speed and answer quality make up the GPU score.</translation>
    </message>
    <message>
        <source>OpenCL</source>
        <translation>OpenCL</translation>
    </message>
    <message>
        <source>通用的GPU计算接口，适用于大多数独立显卡和集成显卡。</source>
        <translation>A general GPU compute interface for most discrete and integrated graphics cards.</translation>
    </message>
    <message>
        <source>CUDA</source>
        <translation>CUDA</translation>
    </message>
    <message>
        <source>NVIDIA显卡的计算平台，在支持的显卡上优先使用，通常速度更快。</source>
        <translation>The compute platform of NVIDIA cards; used first where supported and usually faster.</translation>
    </message>
    <message>
        <source>注意：仅测试系统的主显卡。</source>
        <translation>Note: only the primary graphics card is tested.</translation>
    </message>
    <message>
        <source>关于CPU-AI测试</source>
        <translation>About the CPU AI test</translation>
    </message>
    <message>
        <source>CPU-AI测试在处理器上运行同一组题目，给出CPU得分。</source>
        <translation>The CPU AI test runs the same questions on the processor and gives the CPU score.</translation>
    </message>
    <message>
        <source>AVX2</source>
        <translation>AVX2</translation>
    </message>
    <message>
        <source>大多数近年处理器都支持的向量指令集。</source>
        <translation>The vector instruction set of most recent processors.</translation>
    </message>
    <message>
        <source>AVX512</source>
        <translation>AVX512</translation>
    </message>
    <message>
        <source>较新的高端处理器支持的更宽的向量指令集。</source>
        <translation>The wider vector instruction set of newer high-end processors.</translation>
    </message>
    <message>
        <source>注意：仅显示所支持的最高指令集的得分。</source>
        <translation>Note: only the score of the highest supported instruction set is shown.</translation>
    </message>
    <message>
        <source>测试要求：CPU最低支持AVX2；14B模型需要16GB内存，7B模型需要8GB内存。</source>
        <translation>Requirements: a CPU with AVX2 or better; 16GB of memory for the 14B model, 8GB for the 7B model.</translation>
    </message>
    <message>
        <source>关于结果页的速度</source>
        <translation>About the speed on the result page</translation>
    </message>
    <message>
        <source>历史记录</source>
        <translation>History</translation>
    </message>
    <message>
        <source>本次结果未能保存到本地数据库（%1），也无法暂存到其他位置。</source>
        <translation>This result could not be saved in the local database (%1), and could not be kept anywhere else.</translation>
    </message>
    <message>
        <source>本次结果未能保存到本地数据库（%1）。已暂存到 %2，下次启动时保存。</source>
        <translation>This result could not be saved in the local database (%1). It is kept in %2 and saved at the next start.</translation>
    </message>
    <message>
        <source>使用其他模型…</source>
        <translation>Use another model…</translation>
    </message>
    <message>
        <source>处理器不支持 AVX2</source>
        <translation>The processor does not support AVX2</translation>
    </message>
    <message>
        <source>内存 %1 GB，需要 %2 GB</source>
        <translation>Memory %1 GB, %2 GB needed</translation>
    </message>
    <message>
        <source>未找到可用的显卡</source>
        <translation>No usable graphics card found</translation>
    </message>
    <message>
        <source>显卡 %1 显存 %2 GB，需要 %3 GB</source>
        <translation>Graphics card %1 has %2 GB of video memory, %3 GB needed</translation>
    </message>
    <message>
        <source>需要：
1、64 位 Linux 系统（x86-64）
2、处理器支持 AVX2，且内存 ≥ %1 GB；
   或一块显存 ≥ %2 GB 的显卡（Vulkan、OpenCL 或 CUDA）
3、硬盘可用空间 ≥ 10 GB</source>
        <translation>Needs:
1. 64-bit Linux (x86-64)
2. A processor with AVX2 and memory ≥ %1 GB,
   or a graphics card with ≥ %2 GB of video memory (Vulkan, OpenCL or CUDA)
3. Free disk space ≥ 10 GB</translation>
    </message>
    <message>
        <source>；</source>
        <translation>; </translation>
    </message>
    <message>
        <source>Vulkan</source>
        <translation>Vulkan</translation>
    </message>
    <message>
        <source>跨厂商的图形与计算接口，适用于 AMD、Intel 和 NVIDIA 显卡；有它时优先于 OpenCL 使用。</source>
        <translation>The cross-vendor graphics and compute interface for AMD, Intel and NVIDIA cards; used before OpenCL where it works.</translation>
    </message>
    <message>
        <source>测试要求：已安装支持Vulkan、OpenCL或CUDA的显卡驱动；14B模型需要12GB显存，7B模型需要6GB显存。</source>
        <translation>Requirements: a graphics driver with Vulkan, OpenCL or CUDA support; 12GB of GPU memory for the 14B model, 6GB for the 7B model.</translation>
    </message>
    <message>
        <source>结果页的“综合速度 xx t/s”综合了提示词处理与文本生成两部分的token数量和耗时，既不是单独的提示词处理速度，也不是单独的生成速度；这两者见卡片下方的“生成”与“提示”。</source>
        <translation>The "Combined rate xx t/s" figure combines the token counts and times of prompt processing and generation; it is neither of the two alone, which the line under each card gives as "Generation" and "Prompt".</translation>
    </message>
    <message>
        <source>菜单</source>
        <translation>Menu</translation>
    </message>
    <message>
        <source>最小化</source>
        <translation>Minimise</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>为什么不支持 GPU</source>
        <translation>Why the GPU is not supported</translation>
    </message>
    <message>
        <source>为什么不支持 CPU</source>
        <translation>Why the CPU is not supported</translation>
    </message>
    <message>
        <source>得分构成</source>
        <translation>What makes this score</translation>
    </message>
    <message>
        <source>分享结果</source>
        <translation>Share</translation>
    </message>
    <message>
        <source>复制为文本</source>
        <translation>Copy as text</translation>
    </message>
    <message>
        <source>复制为 Markdown</source>
        <translation>Copy as Markdown</translation>
    </message>
    <message>
        <source>保存结果图片…</source>
        <translation>Save the result as a picture…</translation>
    </message>
    <message>
        <source>取消下载</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>扩展测试</source>
        <translation>Extended tests</translation>
    </message>
    <message>
        <source>长文档首字时间、长回答的生成速度和多路并发，在计分题目之后进行，不计入得分</source>
        <translation>First token after long documents, generation deep into a long answer, several answers at once: run after the scored questions, never part of the score</translation>
    </message>
    <message>
        <source>（时长待本机首次测试后估计）</source>
        <translation>(its duration is known after this PC's first test)</translation>
    </message>
    <message>
        <source>（预计多用约 %1 分钟）</source>
        <translation>(adds about %1 min)</translation>
    </message>
</context>
<context>
    <name>ManualDownloadDialog</name>
    <message>
        <source>沃力克AI大模型评测</source>
        <translation>ZYNTRA LLM Benchmark</translation>
    </message>
    <message>
        <source>迅雷云盘下载</source>
        <translation>XunLei cloud drive</translation>
    </message>
    <message>
        <source>百度网盘下载</source>
        <translation>Baidu cloud drive</translation>
    </message>
    <message>
        <source>浏览器下载</source>
        <translation>Download in the browser</translation>
    </message>
    <message>
        <source>将资源包放在如下目录中</source>
        <translation>Put the model package into this folder</translation>
    </message>
    <message>
        <source>打开目录</source>
        <translation>Open folder</translation>
    </message>
    <message>
        <source>大模型(猎户星空 14B )下载</source>
        <translation>Model download (OrionStar 14B)</translation>
    </message>
    <message>
        <source>大模型(通义千问 7B )下载</source>
        <translation>Model download (QianWen 7B)</translation>
    </message>
    <message>
        <source>文件夹：%1</source>
        <translation>Folder: %1</translation>
    </message>
    <message>
        <source>文件名：%1</source>
        <translation>File name: %1</translation>
    </message>
    <message>
        <source>大小：%1 字节</source>
        <translation>Size: %1 bytes</translation>
    </message>
    <message>
        <source>%1：下载开始时由模型库给出</source>
        <translation>%1: stated by the model hub when the download starts</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
</context>
<context>
    <name>ModelAdvice</name>
    <message>
        <source>约 %1 t/s（估计）</source>
        <translation>about %1 t/s (estimate)</translation>
    </message>
    <message>
        <source>流畅对话</source>
        <translation>fluent chat</translation>
    </message>
    <message>
        <source>可用</source>
        <translation>usable</translation>
    </message>
    <message>
        <source>较慢</source>
        <translation>slow</translation>
    </message>
    <message>
        <source>内存不足</source>
        <translation>not enough memory</translation>
    </message>
    <message>
        <source>%1 可运行：%2</source>
        <translation>%1 can run: %2</translation>
    </message>
    <message>
        <source>%1 上下文首字约 %2 秒</source>
        <translation>first token after a document of %1 tokens: about %2 s</translation>
    </message>
    <message>
        <source>%1 路同时共约 %2 t/s（每路 %3 t/s）</source>
        <translation>%1 answers at once: about %2 t/s in all (%3 t/s each)</translation>
    </message>
</context>
<context>
    <name>OtherModelDialog</name>
    <message>
        <source>模型库缓存</source>
        <translation>Hub cache</translation>
    </message>
    <message>
        <source>模型文件夹</source>
        <translation>Folder</translation>
    </message>
    <message>
        <source>使用其他模型…</source>
        <translation>Use another model…</translation>
    </message>
    <message>
        <source>本机已有的模型</source>
        <translation>Models already on this PC</translation>
    </message>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>大小</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>位置</source>
        <translation>Found in</translation>
    </message>
    <message>
        <source>在模型库缓存、LM Studio 和 Ollama 中没有找到 GGUF 模型</source>
        <translation>No GGUF model found in the hub cache, LM Studio or Ollama</translation>
    </message>
    <message>
        <source>选择文件…</source>
        <translation>Choose a file…</translation>
    </message>
    <message>
        <source>模型库仓库，例如 Qwen/Qwen1.5-7B-Chat-GGUF</source>
        <translation>Hub repository, e.g. Qwen/Qwen1.5-7B-Chat-GGUF</translation>
    </message>
    <message>
        <source>下载</source>
        <translation>Download</translation>
    </message>
    <message>
        <source>从模型库下载暂未开放</source>
        <translation>Downloads from the model hub are not available yet</translation>
    </message>
    <message>
        <source>使用</source>
        <translation>Use</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>选择模型文件</source>
        <translation>Choose a model file</translation>
    </message>
    <message>
        <source>GGUF 模型 (*.gguf)</source>
        <translation>GGUF models (*.gguf)</translation>
    </message>
</context>
<context>
    <name>OtherModelHandler</name>
    <message>
        <source>正在校验模型文件…</source>
        <translation>Checking the model file…</translation>
    </message>
    <message>
        <source>该模型文件已损坏：SHA-256 与其名称不符</source>
        <translation>The model file is damaged: its SHA-256 does not match its name</translation>
    </message>
    <message>
        <source>该文件不是可用的 GGUF 模型</source>
        <translation>This file is not a usable GGUF model</translation>
    </message>
</context>
<context>
    <name>ReportConsentDialog</name>
    <message>
        <source>发送测试结果</source>
        <translation>Send test results</translation>
    </message>
    <message>
        <source>是否允许将测试结果发送到沃力克的报告服务？</source>
        <translation>May the test results be sent to the VORLIX report service?</translation>
    </message>
    <message>
        <source>发送的内容：各设备的得分、速度与加载时间、答题结果、模型名称、程序版本、本机配置（操作系统、电脑与主板型号、内存、处理器、硬盘、显卡及驱动），以及首次启动时随机生成的安装编号。

选择不发送时，测试结果只保存在本机。之后可随时在菜单中更改。</source>
        <translation>What is sent: each device's score, speed and load times, the graded answers, the model's name, the program version, this PC's configuration (operating system, computer and mainboard model, memory, processors, disks, graphics adapters and drivers) and an installation id drawn at random on the first start.

If you choose not to send, the results stay on this PC only. You can change this in the menu at any time.</translation>
    </message>
    <message>
        <source>允许发送</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>不发送</source>
        <translation>Don't send</translation>
    </message>
</context>
<context>
    <name>ResultHandler</name>
    <message>
        <source>本次测试采用通义千问大模型 7B</source>
        <translation>This test used the QianWen 7B model</translation>
    </message>
    <message>
        <source>本次测试采用猎户星空大模型 14B</source>
        <translation>This test used the OrionStar 14B model</translation>
    </message>
    <message>
        <source>%1 (不支持)</source>
        <translation>%1 (not supported)</translation>
    </message>
    <message>
        <source>内存 %1</source>
        <translation>memory %1</translation>
    </message>
    <message>
        <source>需 %1</source>
        <translation>needs %1</translation>
    </message>
    <message>
        <source>本次测试采用自定义模型 %1</source>
        <translation>This test used the custom model %1</translation>
    </message>
    <message>
        <source>不稳定</source>
        <translation>unstable</translation>
    </message>
    <message>
        <source>选择题正确 %1/%2</source>
        <translation>%1 of %2 answers right</translation>
    </message>
    <message>
        <source>生成 %1 · 提示 %2 · 首字 %3 ms</source>
        <translation>Generation %1 · Prompt %2 · First token %3 ms</translation>
    </message>
    <message>
        <source>比 %1% 的已上报 %2 运行更快</source>
        <translation>faster than %1 % of reported %2 runs of this model</translation>
    </message>
    <message>
        <source>查看排行榜</source>
        <translation>Leaderboard</translation>
    </message>
    <message>
        <source>已上报此模型 %1 结果的机器：%2 台</source>
        <translation>Machines that reported %1 results of this model: %2</translation>
    </message>
    <message>
        <source>图片无法生成</source>
        <translation>The picture could not be made</translation>
    </message>
    <message>
        <source>保存结果图片</source>
        <translation>Save the result as a picture</translation>
    </message>
    <message>
        <source>保存失败：%1</source>
        <translation>Not saved: %1</translation>
    </message>
    <message>
        <source>已保存的结果</source>
        <translation>Stored result</translation>
    </message>
    <message>
        <source>已保存的结果 · 测试于 %1</source>
        <translation>Stored result · tested %1</translation>
    </message>
    <message>
        <source>测试于 %1</source>
        <translation>Tested %1</translation>
    </message>
    <message>
        <source>测试异常中断：%1</source>
        <translation>Test aborted: %1</translation>
    </message>
    <message>
        <source>分数 %1 · 生成 %2 · 提示 %3 · 首字 %4 · %5 次</source>
        <translation>Score %1 · Generation %2 · Prompt %3 · First token %4 · %5 passes</translation>
    </message>
    <message>
        <source>本机自身速度波动 %1 %，低于约 %2 % 的差异无法区分</source>
        <translation>This machine's own speed varies by %1 %; differences below ~%2 % cannot be told apart</translation>
    </message>
    <message>
        <source>本机波动 %1 %</source>
        <translation>this machine's noise %1 %</translation>
    </message>
    <message>
        <source>CUDA 运行库缺失：%1</source>
        <translation>CUDA driver library not found: %1</translation>
    </message>
    <message>
        <source>运行库缺失：%1</source>
        <translation>Runtime library not found: %1</translation>
    </message>
    <message>
        <source>%1 未能启动：%2</source>
        <translation>%1 could not start: %2</translation>
    </message>
    <message>
        <source>；</source>
        <translation>; </translation>
    </message>
    <message>
        <source>%1 未能启动：缺少 %2</source>
        <translation>%1 could not start: %2 missing</translation>
    </message>
    <message>
        <source>由 %1 计算</source>
        <translation>Computed by %1</translation>
    </message>
    <message numerus="yes">
        <source>已上报此模型 %1 结果的机器：%n 台，尚不足以排名</source>
        <translation><numerusform>Too few to rank: %1 runs of this model from %n machine</numerusform><numerusform>Too few to rank: %1 runs of this model from %n machines</numerusform></translation>
    </message>
    <message>
        <source>至少 %1 台机器上报后才显示排名</source>
        <translation>A rank is shown once %1 machines have reported</translation>
    </message>
</context>
<context>
    <name>RunFigures</name>
    <message>
        <source>分数</source>
        <translation>Score</translation>
    </message>
    <message>
        <source>生成速度 (t/s)</source>
        <translation>Generation (t/s)</translation>
    </message>
    <message>
        <source>提示速度 (t/s)</source>
        <translation>Prompt (t/s)</translation>
    </message>
    <message>
        <source>首字时间 (ms)</source>
        <translation>First token (ms)</translation>
    </message>
    <message>
        <source>加载时间 (ms)</source>
        <translation>Load time (ms)</translation>
    </message>
</context>
<context>
    <name>ScoreDialog</name>
    <message>
        <source>得分构成</source>
        <translation>What makes this score</translation>
    </message>
    <message>
        <source>我知道了</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>得分 %1</source>
        <translation>score %1</translation>
    </message>
    <message>
        <source>部分</source>
        <translation>Part</translation>
    </message>
    <message>
        <source>测得</source>
        <translation>Measured</translation>
    </message>
    <message>
        <source>得分</source>
        <translation>Points</translation>
    </message>
    <message>
        <source>占比</source>
        <translation>Share</translation>
    </message>
    <message>
        <source>选择题：速度 × 正确率</source>
        <translation>Choice questions: rate × accuracy</translation>
    </message>
    <message>
        <source>问答题：速度 × 质量</source>
        <translation>Open questions: rate × quality</translation>
    </message>
    <message>
        <source>加载</source>
        <translation>Model load</translation>
    </message>
    <message>
        <source>平均 %1 ms</source>
        <translation>mean %1 ms</translation>
    </message>
    <message>
        <source>这次测试没有得分。</source>
        <translation>This run has no score.</translation>
    </message>
    <message>
        <source>得分 = 选择题部分 + 问答题部分 + 加载部分。速度按每题的全部 token（提示与生成）除以去掉加载后的耗时；所以生成更快的一次运行，若提示处理更慢、答对更少或加载更慢，得分仍可能更低。</source>
        <translation>Score = choice part + open part + load part. A rate counts all tokens of a question (prompt and generated) over its time without the load, so a run that generates faster can still score lower when its prompt processing is slower, it answers fewer questions right or it loads more slowly.</translation>
    </message>
</context>
<context>
    <name>ScoreWidget</name>
    <message>
        <source>设备名称</source>
        <translation>Device name</translation>
    </message>
    <message>
        <source>暂无结果</source>
        <translation>No result</translation>
    </message>
    <message>
        <source>未选择或不支持此测试</source>
        <translation>Not selected or not supported</translation>
    </message>
    <message>
        <source>显存不足</source>
        <translation>Not enough GPU memory</translation>
    </message>
    <message>
        <source>测试异常中断</source>
        <translation>The test stopped abnormally</translation>
    </message>
    <message>
        <source>0</source>
        <translation>0</translation>
    </message>
    <message>
        <source>(AVX2)</source>
        <translation>(AVX2)</translation>
    </message>
    <message>
        <source>未识别</source>
        <translation>Not recognised</translation>
    </message>
    <message>
        <source>缺少必要的硬件支持</source>
        <translation>Required hardware support is missing</translation>
    </message>
    <message>
        <source>内存不足</source>
        <translation>Not enough memory</translation>
    </message>
    <message>
        <source>显卡未参与计算</source>
        <translation>The GPU did not take part in the computation</translation>
    </message>
    <message>
        <source>综合速度 0 t/s</source>
        <translation>Combined rate 0 t/s</translation>
    </message>
    <message>
        <source>综合速度 %1 t/s</source>
        <translation>Combined rate %1 t/s</translation>
    </message>
</context>
<context>
    <name>SysMenu</name>
    <message>
        <source>检查更新</source>
        <translation>Check for updates</translation>
    </message>
    <message>
        <source>问题反馈</source>
        <translation>Feedback</translation>
    </message>
    <message>
        <source>关于我们</source>
        <translation>About us</translation>
    </message>
    <message>
        <source>历史记录</source>
        <translation>History</translation>
    </message>
    <message>
        <source>更新由您的软件包管理器提供</source>
        <translation>updates come from your package manager</translation>
    </message>
    <message>
        <source>发送测试结果</source>
        <translation>Send test results</translation>
    </message>
</context>
<context>
    <name>UpdateDialog</name>
    <message>
        <source>沃力克AI大模型评测</source>
        <translation>ZYNTRA LLM Benchmark</translation>
    </message>
    <message>
        <source>正在检测新版本...</source>
        <translation>Checking for a new version...</translation>
    </message>
    <message>
        <source>已经是最新版本</source>
        <translation>You have the latest version</translation>
    </message>
    <message>
        <source>当前版本号：%1</source>
        <translation>Current version: %1</translation>
    </message>
    <message>
        <source>我知道了</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>现在更新</source>
        <translation>Update now</translation>
    </message>
    <message>
        <source>下载完成</source>
        <translation>Download complete</translation>
    </message>
    <message>
        <source>立即安装新版本</source>
        <translation>Install the new version</translation>
    </message>
    <message>
        <source>安装过程将退出，安装完成后请重启</source>
        <translation>The program closes during installation; please start it again afterwards</translation>
    </message>
    <message>
        <source>下载失败</source>
        <translation>Download failed</translation>
    </message>
    <message>
        <source>请检查网络连接或存储空间</source>
        <translation>Please check the network connection or the free disk space</translation>
    </message>
    <message>
        <source>重新下载</source>
        <translation>Download again</translation>
    </message>
    <message>
        <source>正在下载新版本...</source>
        <translation>Downloading the new version...</translation>
    </message>
    <message>
        <source>正在较验文件...</source>
        <translation>Verifying the file...</translation>
    </message>
    <message>
        <source>无法检查更新</source>
        <translation>Could not check for updates</translation>
    </message>
    <message>
        <source>重试</source>
        <translation>Try again</translation>
    </message>
    <message>
        <source>更新服务器没有应答</source>
        <translation>The update server did not answer</translation>
    </message>
    <message>
        <source>更新服务器上没有版本信息</source>
        <translation>The update server has no version information</translation>
    </message>
    <message>
        <source>更新服务器的版本信息无法读取</source>
        <translation>The update server's version information could not be read</translation>
    </message>
</context>
<context>
    <name>WorkloadDialog</name>
    <message>
        <source>超出模型的上下文长度</source>
        <translation>longer than the model's context</translation>
    </message>
    <message>
        <source>内存放不下</source>
        <translation>not enough memory</translation>
    </message>
    <message>
        <source>解码失败</source>
        <translation>decoding failed</translation>
    </message>
    <message>
        <source>未运行：%1</source>
        <translation>not run: %1</translation>
    </message>
    <message>
        <source>扩展测试未能运行：%1</source>
        <translation>The extended tests could not run: %1</translation>
    </message>
    <message>
        <source>长文档 %1 tokens：%2</source>
        <translation>Document of %1 tokens: %2</translation>
    </message>
    <message>
        <source>首字 %1 · 提示 %2 · 生成 %3</source>
        <translation>first token %1 · prompt %2 · generation %3</translation>
    </message>
    <message>
        <source>长回答 %1 tokens：%2</source>
        <translation>Answer of %1 tokens: %2</translation>
    </message>
    <message>
        <source>生成 %1，按四段 %2 / %3 / %4 / %5</source>
        <translation>generation %1, by quarter %2 / %3 / %4 / %5</translation>
    </message>
    <message>
        <source>%1 路同时生成：%2</source>
        <translation>%1 answers at once: %2</translation>
    </message>
    <message>
        <source>总 %1 · 每路 %2 · 首字 %3</source>
        <translation>total %1 · each %2 · first token %3</translation>
    </message>
    <message>
        <source>没有测得的数值</source>
        <translation>Nothing measured</translation>
    </message>
    <message>
        <source>扩展测试</source>
        <translation>Extended tests</translation>
    </message>
    <message>
        <source>我知道了</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>（%1 次的中位数）</source>
        <translation> (median of %1)</translation>
    </message>
    <message>
        <source>这次测试没有进行扩展测试。</source>
        <translation>This test ran no extended tests.</translation>
    </message>
    <message>
        <source>扩展测试不计入得分。</source>
        <translation>The extended tests are not part of the score.</translation>
    </message>
</context>
<context>
    <name>resultformat</name>
    <message>
        <source>沃力克AI大模型评测</source>
        <translation>ZYNTRA LLM Benchmark</translation>
    </message>
    <message>
        <source>总分 %1（%2）</source>
        <translation>Score %1 (%2)</translation>
    </message>
    <message>
        <source>暂无结果</source>
        <translation>No result</translation>
    </message>
    <message>
        <source>测试设备</source>
        <translation>Device</translation>
    </message>
    <message>
        <source>平台</source>
        <translation>Platform</translation>
    </message>
    <message>
        <source>得分</source>
        <translation>Points</translation>
    </message>
    <message>
        <source>综合速度</source>
        <translation>Combined rate</translation>
    </message>
    <message>
        <source>生成速度</source>
        <translation>Generation</translation>
    </message>
    <message>
        <source>提示速度</source>
        <translation>Prompt</translation>
    </message>
    <message>
        <source>首字</source>
        <translation>First token</translation>
    </message>
    <message>
        <source>选择题</source>
        <translation>Answers right</translation>
    </message>
    <message>
        <source>%1 (%2)：%3 分，综合速度 %4 t/s，生成 %5，提示 %6，首字 %7，选择题正确 %8</source>
        <translation>%1 (%2): %3 points, combined rate %4 t/s, generation %5, prompt %6, first token %7, answers right %8</translation>
    </message>
    <message>
        <source>运行程序：%1</source>
        <translation>Runner: %1</translation>
    </message>
</context>
</TS>
